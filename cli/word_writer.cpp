/*
 * AddWord converts, filters and lays out each word into a pending string, and FlushSeed or
 * SkipSeed then hands it over or drops it. The pending bytes count either way, so BytesWritten
 * matches a resumed file's length. Written words are also kept in GBK as import text.
 */
#include "cli/word_writer.h"

#include "common/json_string.h"
#include "common/text_rules.h"
#include "mining/encoding.h"

namespace morvane {

std::string CsvField(std::string_view field) {
    // Example: say"hi becomes "say""hi", in quotes with the inner quote doubled.
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(field);
    }
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string WordWriter::ShownWord(const Text& word, bool gbk) {
    if (gbk) {
        return word;
    }
    // GB18030 also reads the four-byte forms that escapes of characters outside GBK give; GBK is tried next for
    // its single-byte euro sign, which GB18030 lacks.
    std::string shown = ConvertEncoding(word, "GB18030", "UTF-8");
    // An empty result counts as failure here, and AddWord then counts the word as unconvertible.
    if (shown.empty()) {
        shown = ConvertEncoding(word, "GBK", "UTF-8");
    }
    return shown;
}

std::string WordWriter::Header() const {
    if (m_settings.format != WordFormat::Csv) {
        return {};
    }
    std::string header = m_settings.gbk ? "" : std::string(kUtf8ByteOrderMark);
    header += m_settings.areaColumn ? "level,seed,area,word" : "level,seed,word";
    header += LineEnd();
    return header;
}

bool WordWriter::WriteHeader() {
    const std::string header = Header();
    // Counted even when the write fails, as SkipHeader counts it.
    m_bytesWritten += header.size();
    return header.empty() || m_output.WriteBlock(header);
}

void WordWriter::SkipHeader() {
    m_bytesWritten += Header().size();
}

void WordWriter::AddWord(int level, std::string_view shownSeed, int areaId, const Text& word) {
    const std::string shown = ShownWord(word, m_settings.gbk);
    if (shown.empty()) {
        ++m_unconvertible;
        return;
    }
    if (!m_settings.filter.Keeps(shown)) {
        return;
    }
    // JSON text is UTF-8 whatever the seeds were: with --gbk the word (and the seed) is converted for it.
    const bool json = m_settings.format == WordFormat::Jsonl;
    const std::string jsonWord = json && m_settings.gbk ? ShownWord(word, false) : std::string();
    if (json && m_settings.gbk && jsonWord.empty()) {
        ++m_unconvertible;
        return;
    }
    // Checked only after the filter and conversion pass, so only words that are written enter the
    // set.
    if (m_settings.unique && !m_written.insert(word).second) {
        return;
    }
    switch (m_settings.format) {
    case WordFormat::Csv:
        m_pending += std::to_string(level);
        m_pending += ',';
        m_pending += CsvField(shownSeed);
        m_pending += ',';
        if (m_settings.areaColumn) {
            m_pending += std::to_string(areaId);
            m_pending += ',';
        }
        m_pending += CsvField(shown);
        m_pending += LineEnd();
        break;
    case WordFormat::Jsonl:
        m_pending += "{\"level\":" + std::to_string(level) + ",\"seed\":";
        // With gbk the seed is GBK too, so it is converted as the word is; one that cannot be
        // converted gives an empty JSON string.
        m_pending += JsonString(m_settings.gbk ? ShownWord(Text(shownSeed), false) : std::string(shownSeed));
        m_pending += ",\"area\":" + std::to_string(areaId) + ",\"word\":";
        m_pending += JsonString(m_settings.gbk ? jsonWord : shown);
        m_pending += "}\n";
        break;
    case WordFormat::Txt:
        m_pending += shown;
        m_pending += LineEnd();
        break;
    }
    // The import text holds the original GBK word whatever the format.
    m_importText += word;
    m_importText += kLineBreak;
    ++m_wordsWritten;
}

bool WordWriter::FlushSeed() {
    if (m_pending.empty()) {
        return true;
    }
    m_bytesWritten += m_pending.size();
    const bool written = m_output.WriteBlock(m_pending);
    // Cleared even after a failure, so a failed seed's lines are never sent again.
    m_pending.clear();
    return written;
}

void WordWriter::SkipSeed() {
    m_bytesWritten += m_pending.size();
    m_pending.clear();
}

Text WordWriter::TakeImportText() {
    Text text;
    text.swap(m_importText);
    return text;
}

} // namespace morvane
