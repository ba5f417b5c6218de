#pragma once

#include "cli/progress.h"
#include "cli/query_warnings.h"
#include "cli/run_journal.h"
#include "cli/seed_input.h"
#include "cli/word_writer.h"
#include "mining/backoff_pace.h"
#include "mining/job_events.h"
#include "mining/mining_job.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace morvane {

// One job of a run: seed lines of one level asked for one area. lineIds holds the place of each line among the
// level's lines, which a retry asks again in part.
struct MinePass {
    int level = 1;
    int areaId = 0;
    SeedLines lines;
    std::vector<std::size_t> lineIds;
};

// Where each request of a run is made durable. The journal record of a request is flushed to disk before the next
// request; the output file is not flushed each time, because the journal holds every word: a resumed run whose file
// lost words to a power cut writes it again from the journal.
struct MineJournal {
    RunJournal* journal = nullptr; // none: the run keeps no journal
    bool rewrite = false;          // requests played back write their words again (the file was emptied)
};

// The job events of morvane-mine, for one pass at a time. A job takes the pass's seed lines from the first one not
// yet played back from a journal, and the pass's area. Each seed line's words go to the writer tagged with that line
// as one block and are recorded in the journal; every line done shows the progress. The pace after each line is
// decided here (Pace): the set pause, or longer while the service does not answer (BackoffPace). Every event
// arrives on the job's thread; the owner touches this object only between jobs.
class MineEvents final : public JobEvents {
public:
    // timeout is the run's --timeout, which the time-out warnings name; pause the run's --pause.
    MineEvents(WordWriter& writer, ProgressReporter& progress, std::chrono::milliseconds timeout,
               std::chrono::milliseconds pause, MineJournal journal = {});

    // A level starts, which asks requests seed lines in all (its retries add to that).
    void BeginLevel(int level, std::size_t requests);

    // More requests join the level (a retry round).
    void AddToLevel(std::size_t requests) { m_levelTotal += requests; }

    // Sets the lines of the next job.
    void BeginPass(MinePass pass);

    // Plays record back as the next request of the pass, writing nothing unless the journal says to rewrite: false
    // when it is not the request the pass makes next, its output size is not what the words give, or the rewrite
    // failed (OutputFailed).
    bool Replay(const JournalRecord& record);

    // True when the pass has a line left to ask.
    bool PassHasRequests() const;

    // True when the pass has a line left, asked or not: the job still has progress to show for it.
    bool PassHasLines() const { return m_offset < m_pass.lines.seeds.size(); }

    // The level ids of the pass's lines whose request got no answer, in order; clears them.
    std::vector<std::size_t> TakeUnanswered();

    // True when the output (or the journal) failed during the last job, which was then ended.
    bool OutputFailed() const { return m_outputFailed; }

    // Why a request could not be recorded in the journal; empty when every one was.
    const std::string& DurabilityError() const { return m_durabilityError; }

    // True when the last job ran out of memory.
    bool OutOfMemory() const { return m_outOfMemory; }

    // The wait after each seed line: the set pause after an empty line, which asked nothing, and after a request
    // the pause or, while the service does not answer, the longer wait of backing off.
    PausePolicy Pace();

    void JobStarting(const std::shared_ptr<CancelToken>& cancel) override;
    JobInput ReadInput() override;
    // Warns about a request that brought no recommendation, naming the seed line (see QueryWarnings), and says
    // when the pace changes.
    void SeedAsked(const Text& seed, const QueryReport& report) override;
    // Writes the seed line's words as one block and records the request; a failed write ends the job.
    void SeedWords(const Text& seed, const WordList& words) override;
    // Shows the progress.
    void LineDone(const LineProgress& line) override;
    // The run shows how each level ended.
    void JobFinished() override {}
    // Memory ran out inside the job: says so; the run then fails.
    void AllocationFailed() override;

    // The counts of the failed requests of the whole run, one line per kind that happened more than once.
    std::vector<std::string> QuerySummary() const { return m_warnings.Summary(); }

private:
    // Writes (or, when replaying, drops) the words of the pass's line i.
    void TakeWords(std::size_t i, const WordList& words, bool unanswered, bool replaying);
    void ShowProgress();

    WordWriter& m_writer;
    ProgressReporter& m_progress;
    std::chrono::milliseconds m_pause;
    MineJournal m_journal;
    std::shared_ptr<CancelToken> m_cancel;
    MinePass m_pass;
    std::size_t m_offset = 0;     // the first line of the pass not yet done: where the job's lines start
    std::size_t m_levelDone = 0;  // requests (lines) of the level done, over every pass
    std::size_t m_levelTotal = 0; // requests of the level in all
    std::vector<std::size_t> m_unanswered;
    QueryReport m_lastReport;
    bool m_outputFailed = false;
    bool m_outOfMemory = false;
    std::string m_durabilityError;
    QueryWarnings m_warnings;
    BackoffPace m_pace;
};

} // namespace morvane
