/*
 * Implements the job controls in memory for tests. Each override first logs an operation name
 * through Record, then reads or changes its box under the mutex; the getters return copies taken
 * under the same mutex, so the test thread and a job's worker can both use the object.
 */
#include "tests/support/fake_controls.h"

#include "mining/region_table.h"

namespace morvane::test {

// Takes the mutex itself, so every caller logs before taking its own lock: std::mutex is not
// recursive, and logging while holding it would deadlock.
void FakeControls::Record(std::string operation) {
    std::lock_guard lock(m_mutex);
    m_operations.push_back(std::move(operation));
}

Text FakeControls::ReadSeedText() {
    Record("readSeeds");
    std::lock_guard lock(m_mutex);
    // The copy is made under the lock, so a SetSeedText from the test thread never overlaps this
    // read.
    return seedText;
}

void FakeControls::SetSeedText(Text text) {
    std::lock_guard lock(m_mutex);
    seedText = std::move(text);
}

int FakeControls::ReadRegionSelection() {
    Record("readRegion");
    std::lock_guard lock(m_mutex);
    return regionSelection;
}

// Reads no member, so it takes no lock and answers straight from AreaIdAt.
int FakeControls::ReadAreaId(int position) {
    Record("readAreaId");
    return AreaIdAt(position);
}

// The logged entry carries the text itself, e.g. "append:abc", and the box grows by appending.
void FakeControls::AppendResultText(const Text& text) {
    Record("append:" + text);
    std::lock_guard lock(m_mutex);
    m_resultText += text;
}

std::size_t FakeControls::CountResultLines() {
    Record("countResults");
    std::lock_guard lock(m_mutex);
    // Counts the lines of whatever has been appended by the time of the call.
    return CountLines(m_resultText);
}

void FakeControls::SetKeywordTotal(const Text& caption) {
    Record("total:" + caption);
    std::lock_guard lock(m_mutex);
    m_keywordTotals.push_back(caption);
}

void FakeControls::SetStatusText(const Text& text) {
    Record("status:" + text);
    std::lock_guard lock(m_mutex);
    m_statusTexts.push_back(text);
}

void FakeControls::EnableStart() {
    Record("enableStart");
    std::lock_guard lock(m_mutex);
    // A count rather than a flag, so a test can see Start enabled more than once.
    ++m_startEnabled;
}

void FakeControls::AllocationFailed() {
    Record("allocationFailed");
    std::lock_guard lock(m_mutex);
    ++m_allocationFailures;
}

Text FakeControls::ResultText() const {
    std::lock_guard lock(m_mutex);
    return m_resultText;
}

std::vector<Text> FakeControls::StatusTexts() const {
    std::lock_guard lock(m_mutex);
    return m_statusTexts;
}

std::vector<Text> FakeControls::KeywordTotals() const {
    std::lock_guard lock(m_mutex);
    return m_keywordTotals;
}

int FakeControls::StartEnabledCount() const {
    std::lock_guard lock(m_mutex);
    return m_startEnabled;
}

int FakeControls::AllocationFailures() const {
    std::lock_guard lock(m_mutex);
    return m_allocationFailures;
}

std::vector<std::string> FakeControls::Operations() const {
    std::lock_guard lock(m_mutex);
    return m_operations;
}

} // namespace morvane::test
