#pragma once

#include "cli/mine_options.h"
#include "cli/word_filter.h"
#include "cli/word_output.h"
#include "mining/text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace morvane {

// How the words are written.
struct WriterSettings {
    WordFormat format = WordFormat::Txt;
    bool gbk = false;        // GBK with CR LF, byte for byte; otherwise UTF-8 with LF
    bool unique = false;     // each word once per run
    bool areaColumn = false; // csv: an area column (the run asks several areas)
    WordFilter filter;       // compares in the output encoding
};

// Turns the words a job brings (GBK) into output lines: filters them, drops repeats with unique, converts them,
// lays them out as txt, csv or jsonl and hands each seed's lines to the output as one block. It also gathers the
// words it wrote as Import results would take them, for the next level's seeds.
class WordWriter {
public:
    WordWriter(WordOutput& output, WriterSettings settings) : m_output(output), m_settings(std::move(settings)) {}

    // Writes what comes before the words: nothing for txt and jsonl; for csv a byte-order mark in UTF-8 and the
    // header row. False when the output fails.
    bool WriteHeader();

    // Counts the header as written without writing it: it is in a resumed file already.
    void SkipHeader();

    // Takes one word of the seed shownSeed (in the output encoding) of level, asked for areaId; its line waits for
    // FlushSeed.
    void AddWord(int level, std::string_view shownSeed, int areaId, const Text& word);

    // Hands the lines of the current seed to the output as one block. False when the output fails.
    bool FlushSeed();

    // Drops the lines of the current seed as if they had been written: for a seed that an earlier run of a
    // resumed output already wrote. Everything else (--unique, the next level's seeds, the counts) is as after
    // FlushSeed.
    void SkipSeed();

    // The bytes handed to the output so far, those that SkipSeed dropped included.
    std::uint64_t BytesWritten() const { return m_bytesWritten; }

    // The words written since the last call, each followed by CR LF: the result box that Import results would
    // copy into the seed box.
    Text TakeImportText();

    // The number of words written in this run.
    std::size_t WordsWritten() const { return m_wordsWritten; }

    // The number of words dropped because they are not GB18030 (or GBK) text (UTF-8 mode only).
    std::size_t UnconvertibleWords() const { return m_unconvertible; }

    // Why the output failed.
    std::string OutputError() const { return m_output.Error(); }

    // A word in the output encoding: as it stands with gbk, else converted to UTF-8; empty when it cannot be.
    static std::string ShownWord(const Text& word, bool gbk);

private:
    std::string Header() const;
    std::string_view LineEnd() const { return m_settings.gbk ? kLineBreak : std::string_view("\n"); }

    WordOutput& m_output;
    WriterSettings m_settings;
    std::string m_pending;
    Text m_importText;
    std::unordered_set<Text> m_written;
    std::size_t m_wordsWritten = 0;
    std::uint64_t m_bytesWritten = 0;
    std::size_t m_unconvertible = 0;
};

// field as one RFC 4180 field: quoted, with quotes doubled, when it holds a comma, a quote, CR or LF.
std::string CsvField(std::string_view field);

} // namespace morvane
