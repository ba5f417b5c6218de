/*
 * Parses a plain-text word-frequency corpus into a CorpusLoad, and reads such a corpus from a file
 * under a byte limit. LoadCorpusFile opens the file with OpenFileForReading and lets ReadAtMost
 * pull all its bytes into one string. ReadAtMost refuses a regular file by its size before
 * reading, and any other stream once it has given more than the limit. ParseCorpus then walks the
 * text line by line: SplitColumns splits each line, and the line is either kept, counted as left
 * out when GBK cannot hold its word, or fails the whole load. Errors come back as text in
 * CorpusLoad::error, prefixed with the path when a file was read.
 */
#include "service/corpus.h"

#include "common/byte_size_text.h"
#include "common/error_text.h"
#include "common/text_rules.h"
#include "mining/encoding.h"
#include "service/file_open.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <new>
#include <sys/stat.h>

namespace morvane {
namespace {

bool IsColumnSeparator(char c) {
    return c == ' ' || c == '\t';
}

bool HasControlCharacter(std::string_view word) {
    return std::any_of(word.begin(), word.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Only C0 controls and DEL count; bytes from 0x80 up pass, so the bytes of multi-byte
        // UTF-8 characters are not taken for controls.
        return byte < 0x20 || byte == 0x7F;
    });
}

// Splits line into its columns; more than maxColumns gives maxColumns + 1 so the caller can reject the line.
std::vector<std::string_view> SplitColumns(std::string_view line, std::size_t maxColumns) {
    std::vector<std::string_view> columns;
    std::size_t i = 0;
    while (i < line.size() && columns.size() <= maxColumns) {
        while (i < line.size() && IsColumnSeparator(line[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !IsColumnSeparator(line[i])) {
            ++i;
        }
        // Trailing separators leave i equal to start, so no empty column is ever kept; a line of
        // only spaces and tabs gives no column at all.
        if (i > start) {
            columns.push_back(line.substr(start, i - start));
        }
    }
    return columns;
}

// Whether a valid UTF-8 word converts to GBK, as the clients convert every reply.
bool GbkCanHold(std::string_view word) {
    const bool ascii =
        std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Plain ASCII skips the conversion; an empty conversion result is taken as failure, which
    // cannot be mistaken for an empty word, since columns are never empty.
    return ascii || !ConvertEncoding(word, "UTF-8", "GBK").empty();
}

std::string TooLargeError(std::size_t maxBytes) {
    return "larger than " + ByteSizeText(maxBytes);
}

// Reads all of file into text unless it holds more than maxBytes; the error, or empty.
std::string ReadAtMost(std::FILE* file, std::size_t maxBytes, std::string& text) {
    struct stat status {};
    // Only a regular file's size is trusted up front; a failed fstat, a pipe or a device falls
    // through to the check on each chunk.
    if (::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
        const auto size = static_cast<std::uintmax_t>(status.st_size);
        if (size > maxBytes) {
            return TooLargeError(maxBytes);
        }
        text.reserve(static_cast<std::size_t>(size));
    }
    // Growing by doubling, the text never takes more than about the limit: the bytes are checked before they are
    // kept, and the buffer a growth leaves behind is given back as the new one fills.
    std::array<char, 1 << 16> chunk{};
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        // text.size() never exceeds maxBytes here, so the subtraction cannot wrap: with maxBytes
        // 100000 and 65536 bytes kept, a second full chunk of 65536 is more than the 34464 left
        // and is refused.
        if (got > maxBytes - text.size()) {
            return TooLargeError(maxBytes);
        }
        text.append(chunk.data(), got);
        // A short fread means end of file or an error; ferror below tells the two apart.
        if (got < chunk.size()) {
            break;
        }
    }
    if (std::ferror(file) != 0) {
        return "cannot read: " + ErrorText(errno);
    }
    return {};
}

std::string LineError(std::size_t lineNumber, std::string_view what) {
    std::string error = "line " + std::to_string(lineNumber) + ": ";
    error += what;
    return error;
}

} // namespace

CorpusLoad ParseCorpus(std::string_view text) {
    CorpusLoad load;
    // This limit is checked whatever maxBytes LoadCorpusFile was given.
    if (text.size() > kMaxCorpusBytes) {
        load.error = TooLargeError(kMaxCorpusBytes);
        return load;
    }
    if (text.starts_with(kUtf8ByteOrderMark)) {
        text.remove_prefix(kUtf8ByteOrderMark.size());
    }
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        // Blank lines are counted too, so the 1-based number matches the line in the file.
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline has no npos offset to skip past, so the rest of the text
        // is taken whole.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Asking for at most 3 columns makes a fourth show up as a count of 4, which the check
        // below rejects.
        const std::vector<std::string_view> columns = SplitColumns(line, 3);
        if (columns.empty()) {
            continue;
        }
        if (columns.size() < 2 || columns.size() > 3) {
            load.error = LineError(lineNumber, "expected \"word frequency\" with an optional tag");
            // A failed load carries no words, only the error.
            load.words.clear();
            return load;
        }
        const std::string_view word = columns[0];
        if (!IsValidUtf8(word) || HasControlCharacter(word)) {
            load.error = LineError(lineNumber, "the word is not valid UTF-8 text");
            load.words.clear();
            return load;
        }
        std::uint64_t frequency = 0;
        const std::string_view number = columns[1];
        const auto [rest, ec] = std::from_chars(number.data(), number.data() + number.size(), frequency);
        // Trailing characters such as "12x" leave rest short of the end; a minus sign or a value
        // above the uint64_t range sets ec.
        if (ec != std::errc() || rest != number.data() + number.size()) {
            load.error = LineError(lineNumber, "the frequency is not a decimal number");
            load.words.clear();
            return load;
        }
        if (!GbkCanHold(word)) {
            // The post-increment tests the count before this word, so only the first left-out line
            // is recorded.
            if (load.leftOut++ == 0) {
                load.firstLeftOutLine = lineNumber;
            }
            continue;
        }
        load.words.push_back(CorpusWord{std::string(word), frequency});
    }
    if (load.words.empty()) {
        // Tells an empty text apart from one whose every word GBK cannot hold.
        load.error = load.leftOut == 0 ? "no words" : "no words that GBK can hold";
    }
    return load;
}

CorpusLoad LoadCorpusFile(const std::string& path, std::size_t maxBytes) {
    CorpusLoad load;
    std::FILE* file = OpenFileForReading(path);
    if (file == nullptr) {
        load.error = path + ": cannot open: " + ErrorText(errno);
        return load;
    }
    try {
        std::string text;
        const std::string readError = ReadAtMost(file, maxBytes, text);
        // The file is closed before parsing and set to null, so the handler below never closes it
        // twice.
        std::fclose(file);
        file = nullptr;
        if (!readError.empty()) {
            load.error = path + ": " + readError;
            return load;
        }
        load = ParseCorpus(text);
    } catch (const std::bad_alloc&) {
        if (file != nullptr) {
            std::fclose(file);
        }
        load = CorpusLoad{};
        load.error = "out of memory";
    }
    // A read error has already returned with its path, so the path is added only once.
    if (!load.error.empty()) {
        load.error = path + ": " + load.error;
    }
    return load;
}

} // namespace morvane
