#pragma once

#include "cli/progress.h"
#include "cli/query_warnings.h"
#include "cli/run_journal.h"
#include "cli/seed_input.h"
#include "cli/word_writer.h"
#include "mining/backoff_pace.h"
#include "mining/job_controls.h"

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

// The JobControls of morvane-mine. The seed box holds the current pass's seed lines (from the first one not yet
// played back from a journal) and the region list has the pass's area selected. The job emits its words nowhere
// (its worker has no output): they come with each seed line's progress (SeedDone), go to the writer tagged with
// that seed line as one block, are recorded in the journal, and drive the progress display; the result box stays
// empty and the status texts go unshown. After each request the wait grows while the service does not answer
// (BackoffPace) on top of the job's own pause. Every operation runs on the job's thread; the owner touches the
// controls only between jobs.
class MineControls final : public JobControls {
public:
    // timeout is the run's --timeout, which the time-out warnings name; pause the job's pause after each line.
    MineControls(WordWriter& writer, ProgressReporter& progress, std::chrono::milliseconds timeout,
                 std::chrono::milliseconds pause, MineJournal journal = {});

    // A level starts, which asks requests seed lines in all (its retries add to that).
    void BeginLevel(int level, std::size_t requests);

    // More requests join the level (a retry round).
    void AddToLevel(std::size_t requests) { m_levelTotal += requests; }

    // Sets the seed box for the next job.
    void BeginPass(MinePass pass);

    // Plays record back as the next request of the pass, writing nothing unless the journal says to rewrite: false
    // when it is not the request the pass makes next, its output size is not what the words give, or the rewrite
    // failed (OutputFailed).
    bool Replay(const JournalRecord& record);

    // True when the pass has a line left to ask.
    bool PassHasRequests() const;

    // The level ids of the pass's lines whose request got no answer, in order; clears them.
    std::vector<std::size_t> TakeUnanswered();

    // True when the output (or the journal) failed during the last job, which was then ended.
    bool OutputFailed() const { return m_outputFailed; }

    // Why a request could not be recorded in the journal; empty when every one was.
    const std::string& DurabilityError() const { return m_durabilityError; }

    // True when the last job ran out of memory.
    bool OutOfMemory() const { return m_outOfMemory; }

    void JobStarting(const std::shared_ptr<CancelToken>& cancel) override;
    Text ReadSeedText() override;
    // The box stays empty.
    Text ReadResultText() override;
    void SetResultText(const Text& text) override;
    void AppendResultText(const Text& text) override;
    int ReadRegionSelection() override;
    int ReadAreaId(int position) override;
    void SetKeywordTotal(const Text& caption) override;
    void SetStatusText(const Text& text) override;
    void EnableStart() override;
    // Warns about a request that brought no recommendation, naming the seed line (see QueryWarnings), and says
    // when the pace changes.
    void SeedQueried(const Text& seed, const QueryReport& report) override;
    // Writes the seed line's words as one block, records the request, shows the progress and waits longer while
    // backing off; a failed write ends the job.
    void SeedDone(const SeedProgress& progress) override;
    // Memory ran out inside the job: says so; the run then fails.
    void AllocationFailed() override;

    // The counts of the failed requests of the whole run, one line per kind that happened more than once.
    std::vector<std::string> QuerySummary() const { return m_warnings.Summary(); }

private:
    // Writes (or, when replaying, drops) the words of the pass's line i and counts it done.
    void TakeWords(std::size_t i, const WordList& words, bool unanswered, bool replaying);
    void ShowProgress();

    WordWriter& m_writer;
    ProgressReporter& m_progress;
    std::chrono::milliseconds m_pause;
    MineJournal m_journal;
    std::shared_ptr<CancelToken> m_cancel;
    MinePass m_pass;
    std::size_t m_offset = 0;     // the first line of the pass not yet done: where the job's seed box starts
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
