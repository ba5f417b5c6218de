#include "ui/core/window_job.h"

#include "mining/cancel_token.h"
#include "mining/file_append.h"
#include "mining/status_texts.h"

#include <string>

namespace morvane::ui {
namespace {

// The words as whole lines: each word and CR LF, in order.
std::string WordLines(const WordList& words) {
    std::size_t size = 0;
    for (const Text& word : words) {
        size += word.size() + kLineBreak.size();
    }
    std::string lines;
    lines.reserve(size);
    for (const Text& word : words) {
        lines += word;
        lines += kLineBreak;
    }
    return lines;
}

} // namespace

void EmitWords(const WordList& words, const OutputTarget& output, JobControls& controls, CancelToken& cancel) {
    switch (output.OutputMode()) {
    case OutputMode::NoMode:
        break;
    case OutputMode::ResultList:
        // One trip to the GUI thread for the seed, not one per word: the job waits for each trip.
        if (!words.empty() && !cancel.IsCancelled()) {
            controls.AppendResultText(WordLines(words));
        }
        break;
    case OutputMode::OutputFile:
        if (cancel.IsCancelled()) {
            return;
        }
        // The file is opened once per seed even when the seed brought nothing, and never held open between
        // seeds, so the user may move or delete it while the job runs. A FIFO's reader is waited for, and a stop
        // ends that wait.
        AppendToExistingFile(output.OutputFilePath(), WordLines(words), {}, &cancel);
        break;
    }
}

void WindowJob::JobStarting(const std::shared_ptr<CancelToken>& cancel) {
    m_cancel = cancel;
    m_controls.JobStarting(cancel);
}

bool WindowJob::Cancelled() const {
    return m_cancel == nullptr || m_cancel->IsCancelled();
}

JobInput WindowJob::ReadInput() {
    JobInput input;
    input.seeds = SplitLines(m_controls.ReadSeedText());
    if (Cancelled()) {
        return input;
    }
    const int position = m_controls.ReadRegionSelection();
    if (Cancelled()) {
        return input;
    }
    input.areaId = m_controls.ReadAreaId(position);
    return input;
}

void WindowJob::SeedAsked(const Text& /*seed*/, const QueryReport& report) {
    // The core reads a reply under a catch of its own, so that the command line can warn and go on; the window
    // has no place for a warning, and memory that ran out there ends the program as it would anywhere else.
    if (report.outcome == QueryOutcome::OutOfMemory) {
        AllocationFailed();
    }
}

void WindowJob::SeedWords(const Text& /*seed*/, const WordList& words) {
    if (m_cancel != nullptr) {
        EmitWords(words, m_output, m_controls, *m_cancel);
    }
}

void WindowJob::LineDone(const LineProgress& line) {
    m_controls.SetStatusText(MiningStatusText(line.counter, line.total));
    if (Cancelled()) {
        return;
    }
    const std::size_t resultLines = m_controls.CountResultLines();
    if (Cancelled()) {
        return;
    }
    m_controls.SetKeywordTotal(std::to_string(resultLines));
}

void WindowJob::JobFinished() {
    m_controls.SetStatusText(Text(kStatusFinished));
    if (Cancelled()) {
        return;
    }
    m_controls.EnableStart();
}

void WindowJob::AllocationFailed() {
    m_controls.AllocationFailed();
}

} // namespace morvane::ui
