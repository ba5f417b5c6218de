#pragma once

#include "mining/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// One request of a run as its journal keeps it: enough to play the request back without asking again.
struct JournalRecord {
    Text query;                   // the seed text asked (GBK)
    int areaId = 0;               // the area it was asked for
    bool unanswered = false;      // the service gave no answer (see IsUnanswered): a retry may ask again
    std::uint64_t outputSize = 0; // the size of the output file once this request's words were in it
    WordList words;               // what the request brought, in the service's order
};

// What an existing journal holds.
struct JournalContents {
    bool found = false;                 // a journal file was there
    std::string error;                  // non-empty: it cannot be resumed from (a one-line message)
    std::vector<JournalRecord> records; // the whole records, in order; a torn last one is left out
    std::uint64_t wholeSize = 0;        // the bytes up to the end of the last whole record
};

// The journal of a run with --output FILE, kept at FILE.journal. It starts with the run's fingerprint (its seeds and
// every option that changes what is asked or written), then holds one record per request, appended and flushed to
// disk (fdatasync) after the request's words are on disk in FILE. Each record carries its own length and checksum,
// so a crash at any byte leaves a readable journal whose torn last record is ignored. Usage:
//
//     RunJournal journal;
//     JournalContents old = RunJournal::Read(path, fingerprint);
//     journal.Open(path, fingerprint, old);  // keeps old's whole records, or starts afresh
//     journal.Append(record);
class RunJournal {
public:
    RunJournal() = default;
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // Reads the journal at path; error when it belongs to another fingerprint or is no journal at all.
    static JournalContents Read(const std::string& path, std::string_view fingerprint);

    // Opens path for appending: when kept holds a usable journal, cut back to its whole records; otherwise created
    // afresh with fingerprint. False, with errno set, when it cannot be written.
    bool Open(const std::string& path, std::string_view fingerprint, const JournalContents& kept);

    // Appends record and flushes it to disk; false, with errno set, when it could not be.
    bool Append(const JournalRecord& record);

    // Closes and deletes the journal: the run it recorded is complete.
    void Remove();

private:
    bool WriteDurably(std::string_view bytes) const;

    std::string m_path;
    int m_fd = -1;
};

// How a run with --output goes on from what an earlier run left.
struct ResumePlan {
    std::optional<std::uint64_t> keepSize; // the output file's first bytes that stay; none: it is emptied first
    bool rewrite = false;                  // the requests played back write their words again, into the emptied file
};

// The plan for a run that found earlier (nothing recorded when it does not resume) and an output file of outputSize
// bytes (none when there is no such file): the file is cut back to what the journal records; one that holds less
// (a power cut lost words that the journal kept) is emptied and written again from the journal. Without records the
// file is emptied and nothing is written again.
ResumePlan PlanResume(const JournalContents& earlier, std::optional<std::uint64_t> outputSize);

// The same for the output file at outputPath, whose size is looked up.
ResumePlan PlanResume(const JournalContents& earlier, const std::string& outputPath);

// A short text that stands for bytes in a fingerprint: their size and a 64-bit hash.
std::string ContentDigest(std::string_view bytes);

// The fingerprint of a run: a text that differs when the seeds (seedDigest, a ContentDigest), the modifier lines or
// the options that shape the output differ.
std::string RunFingerprint(const std::string& seedDigest, const std::string& modifierDigest,
                           const std::string& options);

} // namespace morvane
