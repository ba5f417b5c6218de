/*
 * Keeps a journal of a run in a file so that a later run can go on where it stopped. The file
 * holds a fixed magic line, then frames of a 4-byte length, a payload and an 8-byte Fnv1a
 * checksum, with every number least significant byte first. The first frame holds the run's
 * fingerprint and each later frame one request record. Read stops at the first torn or damaged
 * frame and reports how many bytes before it are whole; Open keeps just those bytes and appends
 * after them, or starts the file afresh, and fdatasync follows each write.
 */
#include "cli/run_journal.h"

#include "common/fnv1a.h"
#include "common/write_all.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {
namespace {

constexpr std::string_view kMagic = "morvane-mine journal 1\n";

// Writes the lowest bytes bytes of value, least significant first: 0x0102 over 4 bytes gives 02 01
// 00 00.
void PutNumber(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8U * static_cast<unsigned>(i))) & 0xFFU);
    }
}

void PutText(std::string& out, std::string_view text) {
    PutNumber(out, text.size(), 4);
    out += text;
}

// Reads numbers and texts back from a record, failing (for good) on the first read past its end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    bool Number(std::uint64_t& value, int bytes) {
        // m_pos never passes the end, so this remainder never wraps.
        if (m_bytes.size() - m_pos < static_cast<std::size_t>(bytes)) {
            m_failed = true;
            return false;
        }
        value = 0;
        for (int i = 0; i < bytes; ++i) {
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(m_bytes[m_pos + i])) << (8U * i);
        }
        m_pos += static_cast<std::size_t>(bytes);
        return true;
    }
    bool Text(std::string& text) {
        std::uint64_t size = 0;
        // A length beyond the bytes left fails the reader instead of reading into the fields that
        // follow.
        if (!Number(size, 4) || m_bytes.size() - m_pos < size) {
            m_failed = true;
            return false;
        }
        text.assign(m_bytes.substr(m_pos, size));
        m_pos += size;
        return true;
    }
    // Whole only when every byte was read and no read failed, so trailing bytes make a record
    // invalid.
    bool AtEnd() const { return !m_failed && m_pos == m_bytes.size(); }
    std::size_t Position() const { return m_pos; }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// A frame: the payload's length (4 bytes), the payload, its checksum (8 bytes).
std::string Frame(std::string_view payload) {
    std::string frame;
    PutNumber(frame, payload.size(), 4);
    frame += payload;
    PutNumber(frame, Fnv1a(payload), 8);
    return frame;
}

// The payload of the frame at the start of bytes, or nothing when it is torn or damaged; frameSize is set to
// the bytes it takes.
bool ReadFrame(std::string_view bytes, std::string_view& payload, std::size_t& frameSize) {
    Reader reader(bytes);
    std::uint64_t size = 0;
    // The read above proved at least 4 bytes, so bytes.size() - 4 does not wrap; a 10-byte payload
    // needs 22 bytes in all.
    if (!reader.Number(size, 4) || bytes.size() - 4 < size + 8) {
        return false;
    }
    payload = bytes.substr(4, size);
    Reader sum(bytes.substr(4 + size, 8));
    std::uint64_t checksum = 0;
    // The size check above left 8 bytes for the checksum, so this read succeeds.
    sum.Number(checksum, 8);
    frameSize = 4 + size + 8;
    return checksum == Fnv1a(payload);
}

std::string RecordPayload(const JournalRecord& record) {
    // ParseRecord reads these fields in this order: query text, area (4 bytes), unanswered flag
    // (1), output size (8), word count (4), then each word as a text.
    std::string payload;
    PutText(payload, record.query);
    PutNumber(payload, static_cast<std::uint64_t>(record.areaId), 4);
    PutNumber(payload, record.unanswered ? 1 : 0, 1);
    PutNumber(payload, record.outputSize, 8);
    PutNumber(payload, record.words.size(), 4);
    for (const Text& word : record.words) {
        PutText(payload, word);
    }
    return payload;
}

bool ParseRecord(std::string_view payload, JournalRecord& record) {
    Reader reader(payload);
    std::uint64_t area = 0;
    std::uint64_t unanswered = 0;
    std::uint64_t count = 0;
    if (!reader.Text(record.query) || !reader.Number(area, 4) || !reader.Number(unanswered, 1) ||
        !reader.Number(record.outputSize, 8) || !reader.Number(count, 4) || count > payload.size()) {
        return false;
    }
    record.areaId = static_cast<int>(area);
    record.unanswered = unanswered != 0;
    record.words.resize(count);
    for (Text& word : record.words) {
        if (!reader.Text(word)) {
            return false;
        }
    }
    return reader.AtEnd();
}

// A missing file is no error: found stays false and the result is true. Any other open failure
// makes the result false.
bool ReadWholeFile(const std::string& path, std::string& bytes, bool& found) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    found = fd >= 0;
    if (fd < 0) {
        return errno == ENOENT;
    }
    std::array<char, 65536> chunk{};
    bool good = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // An interrupted read is retried. A negative result or zero ends the loop, and only zero,
        // the end of the file, counts as success.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            good = n == 0;
            break;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return good;
}

} // namespace

RunJournal::~RunJournal() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

JournalContents RunJournal::Read(const std::string& path, std::string_view fingerprint) {
    JournalContents contents;
    std::string bytes;
    if (!ReadWholeFile(path, bytes, contents.found)) {
        contents.error = "cannot read " + path;
        return contents;
    }
    if (!contents.found) {
        return contents;
    }
    std::string_view rest(bytes);
    std::string_view payload;
    std::size_t frameSize = 0;
    if (!rest.starts_with(kMagic)) {
        // A crash before the fingerprint was whole leaves a journal of nothing: the run starts afresh.
        if (!std::string_view(kMagic).starts_with(rest)) {
            contents.error = path + " is not a morvane-mine journal";
        }
        return contents;
    }
    rest.remove_prefix(kMagic.size());
    // A head frame torn by a crash leaves wholeSize at 0 and no error, so Open writes the file
    // afresh.
    if (!ReadFrame(rest, payload, frameSize)) {
        return contents;
    }
    if (payload != fingerprint) {
        contents.error = path + " records a run of other seeds or options; run without --resume to start afresh";
        return contents;
    }
    rest.remove_prefix(frameSize);
    // Counts only bytes up to the last whole frame: the 23-byte magic plus a 40-byte fingerprint
    // frame start it at 63.
    contents.wholeSize = kMagic.size() + frameSize;
    // Stops at the first frame that is torn, fails its checksum or does not parse; Open later cuts
    // off everything from there.
    while (!rest.empty() && ReadFrame(rest, payload, frameSize)) {
        JournalRecord record;
        if (!ParseRecord(payload, record)) {
            break;
        }
        contents.records.push_back(std::move(record));
        rest.remove_prefix(frameSize);
        contents.wholeSize += frameSize;
    }
    return contents;
}

bool RunJournal::Open(const std::string& path, std::string_view fingerprint, const JournalContents& kept) {
    m_path = path;
    // wholeSize is above 0 only when the head was whole and its fingerprint matched; any other
    // case truncates the file and writes a new head.
    const bool keep = kept.found && kept.error.empty() && kept.wholeSize > 0;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (keep ? 0 : O_TRUNC), 0666);
    if (m_fd < 0) {
        return false;
    }
    if (keep) {
        // A torn last record goes, so that the next one follows the last whole one.
        return ::ftruncate(m_fd, static_cast<off_t>(kept.wholeSize)) == 0 && ::lseek(m_fd, 0, SEEK_END) >= 0 &&
               ::fdatasync(m_fd) == 0;
    }
    std::string head(kMagic);
    head += Frame(fingerprint);
    return WriteDurably(head);
}

bool RunJournal::Append(const JournalRecord& record) {
    return WriteDurably(Frame(RecordPayload(record)));
}

bool RunJournal::WriteDurably(std::string_view bytes) const {
    const WriteAllResult result = WriteAll(m_fd, bytes);
    // A short write leaves its cause in errno for the caller.
    if (result.written < bytes.size()) {
        errno = result.error;
        return false;
    }
    // The bytes reach the disk before success is reported, so a record counted by a later Read was
    // durable.
    return ::fdatasync(m_fd) == 0;
}

// The descriptor is closed before the file is unlinked; a failed unlink is ignored.
void RunJournal::Remove() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    (void)::unlink(m_path.c_str());
}

// Output beyond the last record's size was written after that record. For example, with a last
// record of 5000 and a file of 5200, keepSize is 5000; a missing output or one of 4000 asks for a
// rewrite.
ResumePlan PlanResume(const JournalContents& earlier, std::optional<std::uint64_t> outputSize) {
    // With no records there is nothing to continue, so the plan is the default.
    if (earlier.records.empty()) {
        return {};
    }
    const std::uint64_t recorded = earlier.records.back().outputSize;
    if (!outputSize || *outputSize < recorded) {
        return {.keepSize = std::nullopt, .rewrite = true};
    }
    return {.keepSize = recorded, .rewrite = false};
}

ResumePlan PlanResume(const JournalContents& earlier, const std::string& outputPath) {
    struct stat status {};
    // A failed stat, as for a missing output, counts as no output.
    if (::stat(outputPath.c_str(), &status) != 0) {
        return PlanResume(earlier, std::nullopt);
    }
    return PlanResume(earlier, static_cast<std::uint64_t>(status.st_size));
}

// 16 bytes: the Fnv1a hash, then the length, each in 8 bytes with the least significant first.
std::string ContentDigest(std::string_view bytes) {
    std::string digest;
    PutNumber(digest, Fnv1a(bytes), 8);
    PutNumber(digest, bytes.size(), 8);
    return digest;
}

// Seeds and modifiers enter only through their digests, so a changed seed or modifier file changes
// the fingerprint and Read refuses the journal.
std::string RunFingerprint(const std::string& seedDigest, const std::string& modifierDigest,
                           const std::string& options) {
    return options + "\nseeds " + seedDigest + "\nmodifiers " + modifierDigest;
}

} // namespace morvane
