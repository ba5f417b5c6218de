#pragma once

#include "cli/mine_events.h"
#include "cli/mine_options.h"
#include "cli/seed_input.h"
#include "mining/cancel_token.h"
#include "mining/mining_job.h"

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace morvane {

// How a run of morvane-mine ended.
enum class RunEnd {
    Completed,     // every level ran to its end
    Stopped,       // a stop (SIGINT, SIGTERM) ended it
    OutputFailed,  // the output or the journal could not be written
    OutOfMemory,   // memory ran out in a job
    NoThread,      // no job thread could be started
    JournalDiffers // the journal played back does not fit the requests this run makes
};

// The levels of one morvane-mine run. Each level asks its seed lines (with their --expand forms) for each area in
// turn, one mining job per area, then asks the lines that got no answer again, up to --retry rounds, after the
// last line of the level; the words a level writes are the next level's seeds. Requests that a journal records
// are played back instead of being asked, so that a resumed run goes through the same steps as an uninterrupted
// one and writes only what that one would have written after them. Usage:
//
//     MineRun run(options, modifiers, writer, progress, stop, journal, std::move(records));
//     switch (run.Run(std::move(seeds))) { ... }
class MineRun {
public:
    MineRun(const MineOptions& options, SeedLines modifiers, WordWriter& writer, ProgressReporter& progress,
            CancelToken& stop, MineJournal journal, std::vector<JournalRecord> replay);

    RunEnd Run(SeedLines seeds);

    // The requests that never got an answer, retries included.
    std::size_t Unanswered() const { return m_unansweredAtEnd; }

    // Why the output failed when the journal or flushing it to disk did; empty otherwise.
    const std::string& DurabilityError() const { return m_events.DurabilityError(); }

    // The counts of the failed requests of the whole run, one line per kind that happened more than once.
    std::vector<std::string> QuerySummary() const { return m_events.QuerySummary(); }

private:
    RunEnd RunLevel(int level, const SeedLines& lines);
    RunEnd RunPass(MinePass pass, std::vector<std::size_t>& unanswered);

    const MineOptions& m_options;
    SeedLines m_modifiers;
    WordWriter& m_writer;
    ProgressReporter& m_progress;
    CancelToken& m_stop;
    MineEvents m_events;
    MiningWorker m_worker;
    CancelToken::Subscription m_endJob; // after the worker, so that it is gone before the worker is
    std::vector<JournalRecord> m_replay;
    std::size_t m_replayed = 0;
    std::unordered_set<Text> m_queried; // with --unique: every seed asked in this run
    std::size_t m_unansweredAtEnd = 0;
};

// lines with every modifier put to each non-empty line (after it, or before it with Prepend), each line followed
// by its forms; an empty line stays one empty line.
SeedLines ExpandSeedLines(const SeedLines& lines, const SeedLines& modifiers, ExpandPlace place);

} // namespace morvane
