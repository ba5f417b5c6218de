#pragma once

#include "ui/core/job_controls.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace morvane::test {

// The window's job controls carried out at once on the job's thread, with the boxes in memory: every status text,
// keyword total and Start enabling is recorded, in order. Safe to read from the test thread while a job writes
// from its worker.
class FakeControls : public ui::JobControls {
public:
    Text seedText;
    int regionSelection = 0;

    // Replaces the seed box's text while a job may be reading it.
    void SetSeedText(Text text);

    Text ReadSeedText() override;
    int ReadRegionSelection() override;
    int ReadAreaId(int position) override;
    void AppendResultText(const Text& text) override;
    std::size_t CountResultLines() override;
    void SetKeywordTotal(const Text& caption) override;
    void SetStatusText(const Text& text) override;
    void EnableStart() override;
    void AllocationFailed() override;

    // Snapshots of what the job did so far.
    Text ResultText() const;
    std::vector<Text> StatusTexts() const;
    std::vector<Text> KeywordTotals() const;
    int StartEnabledCount() const;
    int AllocationFailures() const;
    // Every control operation so far, one entry each ("readSeeds", "status:...", "total:...", "append:...", ...).
    std::vector<std::string> Operations() const;

private:
    void Record(std::string operation);

    mutable std::mutex m_mutex;
    Text m_resultText;
    std::vector<Text> m_statusTexts;
    std::vector<Text> m_keywordTotals;
    std::vector<std::string> m_operations;
    int m_startEnabled = 0;
    int m_allocationFailures = 0;
};

} // namespace morvane::test
