/*
 * Feeds the job one pass of seed lines at a time and turns its events into output, journal
 * records, warnings and progress. The owner calls BeginLevel, then BeginPass, then Replay for each
 * journal record of the pass, and only then runs the job. The job's input starts at m_offset, the
 * first line neither played back nor done. SeedAsked stores the report that the following
 * SeedWords of the same line reads. LineDone advances m_offset and the level count, so positions
 * inside the job map back onto the pass.
 */
#include "cli/mine_events.h"

#include "common/error_text.h"
#include "mining/cancel_token.h"
#include "mining/status_texts.h"

#include <algorithm>
#include <cerrno>
#include <random>

namespace morvane {

MineEvents::MineEvents(WordWriter& writer, ProgressReporter& progress, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds pause, MineJournal journal)
    : m_writer(writer), m_progress(progress), m_pause(pause), m_journal(journal), m_warnings(timeout),
      m_pace(pause, std::random_device()()) {}

void MineEvents::BeginLevel(int level, std::size_t requests) {
    m_pass.level = level;
    m_levelDone = 0;
    m_levelTotal = requests;
}

void MineEvents::BeginPass(MinePass pass) {
    m_pass = std::move(pass);
    // m_outputFailed and m_durabilityError are not reset here; they carry over from earlier
    // passes.
    m_offset = 0;
    m_unanswered.clear();
    m_outOfMemory = false;
}

bool MineEvents::Replay(const JournalRecord& record) {
    // Empty lines are never asked, so they have no journal record; they are passed over and
    // counted done first. For example, seeds {"", "a"} and a record for "a" move m_offset from 0
    // to 1 before matching.
    while (m_offset < m_pass.lines.seeds.size() && m_pass.lines.seeds[m_offset].empty()) {
        ++m_offset;
        ++m_levelDone;
    }
    if (m_offset == m_pass.lines.seeds.size() || m_pass.lines.seeds[m_offset] != record.query ||
        m_pass.areaId != record.areaId) {
        return false;
    }
    // The last argument is true unless the journal says to rewrite, so normally the words are
    // dropped and only counted.
    TakeWords(m_offset, record.words, record.unanswered, !m_journal.rewrite);
    ++m_offset;
    ++m_levelDone;
    // The writer's byte count must now equal the size recorded right after this request was
    // written, or the file and the journal disagree.
    return !m_outputFailed && m_writer.BytesWritten() == record.outputSize;
}

bool MineEvents::PassHasRequests() const {
    return std::any_of(m_pass.lines.seeds.begin() + static_cast<std::ptrdiff_t>(m_offset), m_pass.lines.seeds.end(),
                       [](const Text& seed) { return !seed.empty(); });
}

std::vector<std::size_t> MineEvents::TakeUnanswered() {
    std::vector<std::size_t> lines;
    lines.swap(m_unanswered);
    return lines;
}

void MineEvents::JobStarting(const std::shared_ptr<CancelToken>& cancel) {
    m_cancel = cancel;
}

JobInput MineEvents::ReadInput() {
    return {.seeds =
                WordList(m_pass.lines.seeds.begin() + static_cast<std::ptrdiff_t>(m_offset), m_pass.lines.seeds.end()),
            .areaId = m_pass.areaId};
}

PausePolicy MineEvents::Pace() {
    return [this](const LineProgress& line) { return line.seed.empty() ? m_pause : m_pace.Wait(); };
}

void MineEvents::SeedAsked(const Text& /*seed*/, const QueryReport& report) {
    m_lastReport = report;
    // The report comes before the LineDone of its seed line, which is the first one not done yet.
    const std::size_t id = m_offset < m_pass.lineIds.size() ? m_pass.lineIds[m_offset] : m_offset;
    const std::string lineName =
        "line " + std::to_string(id + 1) + (m_pass.level > 1 ? " of level " + std::to_string(m_pass.level) : "");
    if (const std::string warning = m_warnings.Take(report, lineName); !warning.empty()) {
        m_progress.Warn(warning);
    }
    if (const std::string change = m_pace.Take(report); !change.empty()) {
        m_progress.Warn(change);
    }
}

void MineEvents::TakeWords(std::size_t i, const WordList& words, bool unanswered, bool replaying) {
    const std::string_view shownSeed =
        i < m_pass.lines.shown.size() ? std::string_view(m_pass.lines.shown[i]) : std::string_view();
    for (const Text& word : words) {
        m_writer.AddWord(m_pass.level, shownSeed, m_pass.areaId, word);
    }
    // A played-back block is dropped with SkipSeed; a live block that fails to flush marks the
    // output failed.
    if (replaying) {
        m_writer.SkipSeed();
    } else if (!m_writer.FlushSeed()) {
        m_outputFailed = true;
    }
    if (unanswered) {
        m_unanswered.push_back(i < m_pass.lineIds.size() ? m_pass.lineIds[i] : i);
    }
}

void MineEvents::SeedWords(const Text& seed, const WordList& words) {
    const bool unanswered = IsUnanswered(m_lastReport);
    TakeWords(m_offset, words, unanswered, false);
    // The record is appended only after the block was flushed, so outputSize is the file size that
    // Replay later checks against.
    if (!m_outputFailed && m_journal.journal != nullptr) {
        // A crash before the record is whole leaves words in the file that the next run cuts off and asks for
        // again; words the file lost while their record stayed are written again from the journal.
        const JournalRecord record{.query = seed,
                                   .areaId = m_pass.areaId,
                                   .unanswered = unanswered,
                                   .outputSize = m_writer.BytesWritten(),
                                   .words = words};
        if (!m_journal.journal->Append(record)) {
            m_outputFailed = true;
            m_durabilityError = "cannot write the journal: " + ErrorText(errno);
        }
    }
    // m_cancel is set only by JobStarting; without it the failure is only reported through
    // OutputFailed.
    if (m_outputFailed && m_cancel != nullptr) {
        m_cancel->Cancel();
    }
}

void MineEvents::LineDone(const LineProgress& /*line*/) {
    // Runs for empty lines too, which keeps m_offset in step with the job's position in the lines
    // from ReadInput.
    ++m_offset;
    ++m_levelDone;
    ShowProgress();
}

void MineEvents::ShowProgress() {
    m_progress.SeedDone(MiningStatusText(m_levelDone, m_levelTotal), m_levelDone, m_levelTotal,
                        m_writer.WordsWritten());
}

void MineEvents::AllocationFailed() {
    m_outOfMemory = true;
}

} // namespace morvane
