#pragma once

#include "mining/job_events.h"
#include "ui/core/job_controls.h"
#include "ui/core/output_target.h"

#include <memory>

namespace morvane::ui {

// Writes one seed's words to the output that output names at the moment of the call, read once: appended to the
// result box in one operation that leaves it as one append per word would (each word and CR LF, in order,
// duplicates kept; mode 1), or appended as whole CR LF lines to the output file (mode 2; a file that does not open
// loses these words, and a FIFO's reader is waited for until cancel). Mode 0 writes nothing; so does a cancelled
// job. Runs on the job's thread.
void EmitWords(const WordList& words, const OutputTarget& output, JobControls& controls, CancelToken& cancel);

// The window's side of a mining job: turns the job's events into the window's control operations in the order the
// window has always shown them. The job's first steps read the seed box, the selected region and its area id; after
// every seed line the status shows the share of lines done ("正在挖(33.33333333333%)...") and the keyword total the
// number of result lines; at the end the status reads "停止挖！" and Start is enabled. A seed's words go through
// EmitWords. Usage: made beside the window's controls and handed to the MiningWorker.
class WindowJob final : public JobEvents {
public:
    WindowJob(JobControls& controls, const OutputTarget& output) : m_controls(controls), m_output(output) {}

    void JobStarting(const std::shared_ptr<CancelToken>& cancel) override;
    JobInput ReadInput() override;
    // Memory that ran out while a reply was read is the same fatal error as anywhere else in the job; every other
    // outcome shows nothing.
    void SeedAsked(const Text& seed, const QueryReport& report) override;
    void SeedWords(const Text& seed, const WordList& words) override;
    void LineDone(const LineProgress& line) override;
    void JobFinished() override;
    void AllocationFailed() override;

private:
    // True once the running job has been cancelled.
    bool Cancelled() const;

    JobControls& m_controls;
    const OutputTarget& m_output;
    std::shared_ptr<CancelToken> m_cancel; // the running job's; set before its thread starts
};

} // namespace morvane::ui
