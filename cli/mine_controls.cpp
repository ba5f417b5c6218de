#include "cli/mine_controls.h"

#include "common/error_text.h"
#include "mining/cancel_token.h"
#include "mining/mining_job.h"
#include "mining/region_table.h"

#include <algorithm>
#include <cerrno>
#include <random>

namespace morvane {

MineControls::MineControls(WordWriter& writer, ProgressReporter& progress, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds pause, MineJournal journal)
    : m_writer(writer), m_progress(progress), m_pause(pause), m_journal(journal), m_warnings(timeout),
      m_pace(pause, std::random_device()()) {}

void MineControls::BeginLevel(int level, std::size_t requests) {
    m_pass.level = level;
    m_levelDone = 0;
    m_levelTotal = requests;
}

void MineControls::BeginPass(MinePass pass) {
    m_pass = std::move(pass);
    m_offset = 0;
    m_unanswered.clear();
    m_outOfMemory = false;
}

bool MineControls::Replay(const JournalRecord& record) {
    while (m_offset < m_pass.lines.seeds.size() && m_pass.lines.seeds[m_offset].empty()) {
        ++m_offset;
        ++m_levelDone;
    }
    if (m_offset == m_pass.lines.seeds.size() || m_pass.lines.seeds[m_offset] != record.query ||
        m_pass.areaId != record.areaId) {
        return false;
    }
    TakeWords(m_offset, record.words, record.unanswered, !m_journal.rewrite);
    ++m_offset;
    return !m_outputFailed && m_writer.BytesWritten() == record.outputSize;
}

bool MineControls::PassHasRequests() const {
    return std::any_of(m_pass.lines.seeds.begin() + static_cast<std::ptrdiff_t>(m_offset), m_pass.lines.seeds.end(),
                       [](const Text& seed) { return !seed.empty(); });
}

std::vector<std::size_t> MineControls::TakeUnanswered() {
    std::vector<std::size_t> lines;
    lines.swap(m_unanswered);
    return lines;
}

void MineControls::JobStarting(const std::shared_ptr<CancelToken>& cancel) {
    m_cancel = cancel;
}

Text MineControls::ReadSeedText() {
    return JoinSeedLines(
        WordList(m_pass.lines.seeds.begin() + static_cast<std::ptrdiff_t>(m_offset), m_pass.lines.seeds.end()));
}

Text MineControls::ReadResultText() {
    return {};
}

void MineControls::SetResultText(const Text& /*text*/) {}

void MineControls::AppendResultText(const Text& /*text*/) {}

int MineControls::ReadRegionSelection() {
    return m_pass.areaId;
}

int MineControls::ReadAreaId(int position) {
    return AreaIdAt(position);
}

void MineControls::SetKeywordTotal(const Text& /*caption*/) {
    // The caption counts this level's result box; the progress display shows the words written in the whole
    // run instead, which after filters and --unique is what the user actually gets.
}

void MineControls::SetStatusText(const Text& /*text*/) {
    // SeedDone gives the progress, and the run shows how each job ended.
}

void MineControls::EnableStart() {}

void MineControls::SeedQueried(const Text& /*seed*/, const QueryReport& report) {
    m_lastReport = report;
    // The report comes before the SeedDone of its seed line, which is the first one not done yet.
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

void MineControls::TakeWords(std::size_t i, const WordList& words, bool unanswered, bool replaying) {
    const std::string_view shownSeed =
        i < m_pass.lines.shown.size() ? std::string_view(m_pass.lines.shown[i]) : std::string_view();
    for (const Text& word : words) {
        m_writer.AddWord(m_pass.level, shownSeed, m_pass.areaId, word);
    }
    if (replaying) {
        m_writer.SkipSeed();
    } else if (!m_writer.FlushSeed()) {
        m_outputFailed = true;
    }
    if (unanswered) {
        m_unanswered.push_back(i < m_pass.lineIds.size() ? m_pass.lineIds[i] : i);
    }
    ++m_levelDone;
}

void MineControls::SeedDone(const SeedProgress& progress) {
    // The job's box starts at the first line not done, so the job's index counts from there.
    const std::size_t i = m_offset;
    ++m_offset;
    if (progress.seed.empty()) {
        ++m_levelDone;
        ShowProgress();
        return;
    }
    const bool unanswered = IsUnanswered(m_lastReport);
    TakeWords(i, progress.words, unanswered, false);
    if (!m_outputFailed && m_journal.journal != nullptr) {
        // A crash before the record is whole leaves words in the file that the next run cuts off and asks for
        // again; words the file lost while their record stayed are written again from the journal.
        const JournalRecord record{.query = progress.seed,
                                   .areaId = m_pass.areaId,
                                   .unanswered = unanswered,
                                   .outputSize = m_writer.BytesWritten(),
                                   .words = progress.words};
        if (!m_journal.journal->Append(record)) {
            m_outputFailed = true;
            m_durabilityError = "cannot write the journal: " + ErrorText(errno);
        }
    }
    if (m_outputFailed) {
        if (m_cancel != nullptr) {
            m_cancel->Cancel();
        }
        return;
    }
    ShowProgress();
    // The job pauses by itself after this; backing off waits the rest.
    const std::chrono::milliseconds wait = m_pace.Wait();
    if (wait > m_pause && m_cancel != nullptr) {
        (void)m_cancel->Sleep(wait - m_pause);
    }
}

void MineControls::ShowProgress() {
    m_progress.SeedDone(MiningStatusText(m_levelDone, m_levelTotal), m_levelDone, m_levelTotal,
                        m_writer.WordsWritten());
}

void MineControls::AllocationFailed() {
    m_outOfMemory = true;
}

} // namespace morvane
