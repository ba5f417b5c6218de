/*
 * Holds an in-memory window and toolkit that tests drive in place of a real GUI. Every control
 * override takes m_mutex, logs its operation through Record, then reads or changes the stored
 * state, so the test thread can watch with the accessors and WaitUntil while the GUI thread works.
 * Record also counts operations made off the GUI thread and after Seal. RecordingToolkit notes
 * each life step, hands out the window unless windowFails is set, and runs the test's loop inside
 * RunMessageLoop.
 */
#include "tests/ui/core/recording_window.h"

#include "mining/region_table.h"

namespace morvane::ui::test {

// An operation that is both off-thread and after Seal adds to both counters; the notify wakes
// WaitUntil, whose predicate compares the operation count it saw before calling done().
void RecordingWindow::Record(std::string operation) {
    if (!m_gui.OnThread()) {
        ++m_offThread;
    }
    if (m_sealed) {
        ++m_stray;
    }
    m_operations.push_back(std::move(operation));
    m_changed.notify_all();
}

void RecordingWindow::TypeSeeds(Text text) {
    std::lock_guard lock(m_mutex);
    m_seedText = std::move(text);
}

void RecordingWindow::TypeResults(Text text) {
    std::lock_guard lock(m_mutex);
    m_resultText = std::move(text);
}

void RecordingWindow::SelectRegion(int position) {
    std::lock_guard lock(m_mutex);
    m_region = position;
}

void RecordingWindow::CheckOutputToFile(bool checked) {
    std::lock_guard lock(m_mutex);
    m_outputToFile = checked;
}

void RecordingWindow::AnswerDialog(std::optional<std::string> path) {
    std::lock_guard lock(m_mutex);
    m_dialogAnswer = std::move(path);
}

Text RecordingWindow::SeedText() const {
    std::lock_guard lock(m_mutex);
    return m_seedText;
}

Text RecordingWindow::ResultText() const {
    std::lock_guard lock(m_mutex);
    return m_resultText;
}

Text RecordingWindow::KeywordTotal() const {
    std::lock_guard lock(m_mutex);
    return m_keywordTotal;
}

bool RecordingWindow::StartEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_startEnabled;
}

bool RecordingWindow::ResultBoxEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_resultBoxEnabled;
}

std::optional<Text> RecordingWindow::Clipboard() const {
    std::lock_guard lock(m_mutex);
    return m_clipboard;
}

std::vector<Text> RecordingWindow::StatusTexts() const {
    std::lock_guard lock(m_mutex);
    return m_statusTexts;
}

std::vector<SaveFileDialogSettings> RecordingWindow::Dialogs() const {
    std::lock_guard lock(m_mutex);
    return m_dialogs;
}

std::vector<std::string> RecordingWindow::Operations() const {
    std::lock_guard lock(m_mutex);
    return m_operations;
}

int RecordingWindow::OffThreadOperations() const {
    std::lock_guard lock(m_mutex);
    return m_offThread;
}

bool RecordingWindow::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so each wake-up and recheck eats into the same timeout rather
    // than starting a new one.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // done() reads the window through its own accessors, which take the lock: it is released while done() runs,
        // and an operation recorded meanwhile is not missed.
        const std::size_t seen = m_operations.size();
        lock.unlock();
        const bool result = done();
        lock.lock();
        if (result) {
            return true;
        }
        // False only when the deadline passes with no new operation; any new operation, including
        // one recorded while done() ran, loops back to call done() again, and the predicate guards
        // against spurious wake-ups.
        if (!m_changed.wait_until(lock, deadline, [&] { return m_operations.size() != seen; })) {
            return false;
        }
    }
}

bool RecordingWindow::WaitForJobEnd(std::chrono::milliseconds timeout) {
    // m_startEnabled starts true, so before any job has switched Start off this returns at once.
    return WaitUntil([this] { return StartEnabled(); }, timeout);
}

void RecordingWindow::Seal() {
    std::lock_guard lock(m_mutex);
    // Sealing records nothing itself; only operations made afterwards add to m_stray.
    m_sealed = true;
}

int RecordingWindow::StrayOperations() const {
    std::lock_guard lock(m_mutex);
    return m_stray;
}

Text RecordingWindow::ReadSeedText() {
    std::lock_guard lock(m_mutex);
    // The read itself is an operation, so the log shows when the program looked at the seed box,
    // not just when it changed it.
    Record("readSeeds");
    return m_seedText;
}

void RecordingWindow::SetSeedText(const Text& text) {
    std::lock_guard lock(m_mutex);
    Record("seeds:" + text);
    m_seedText = text;
}

Text RecordingWindow::ReadResultText() {
    std::lock_guard lock(m_mutex);
    Record("readResults");
    return m_resultText;
}

void RecordingWindow::SetResultText(const Text& text) {
    std::lock_guard lock(m_mutex);
    Record("results:" + text);
    m_resultText = text;
}

void RecordingWindow::AppendResultText(const Text& text) {
    std::lock_guard lock(m_mutex);
    Record("append:" + text);
    m_resultText += text;
}

std::size_t RecordingWindow::CountResultLines() {
    std::lock_guard lock(m_mutex);
    Record("countResults");
    // Counts with the same core line splitting the program uses, over the text as it stands after
    // every append.
    return CountLines(m_resultText);
}

void RecordingWindow::EnableResultBox(bool enabled) {
    std::lock_guard lock(m_mutex);
    Record(enabled ? "resultBox:on" : "resultBox:off");
    m_resultBoxEnabled = enabled;
}

void RecordingWindow::SetKeywordTotal(const Text& caption) {
    std::lock_guard lock(m_mutex);
    Record("total:" + caption);
    m_keywordTotal = caption;
}

void RecordingWindow::EnableStart(bool enabled) {
    std::lock_guard lock(m_mutex);
    Record(enabled ? "start:on" : "start:off");
    m_startEnabled = enabled;
}

bool RecordingWindow::ReadOutputToFile() {
    std::lock_guard lock(m_mutex);
    Record("readCheckBox");
    return m_outputToFile;
}

int RecordingWindow::ReadRegionSelection() {
    std::lock_guard lock(m_mutex);
    Record("readRegion");
    return m_region;
}

int RecordingWindow::ReadAreaId(int position) {
    std::lock_guard lock(m_mutex);
    Record("readAreaId");
    // The area id is looked up from the region table for the given position rather than stored, so
    // it follows SelectRegion only as far as the program passes that position in.
    return AreaIdAt(position);
}

void RecordingWindow::SetStatusText(const Text& text) {
    std::lock_guard lock(m_mutex);
    Record("status:" + text);
    m_statusTexts.push_back(text);
}

std::optional<std::string> RecordingWindow::RunSaveFileDialog(const SaveFileDialogSettings& settings) {
    std::lock_guard lock(m_mutex);
    Record("dialog");
    m_dialogs.push_back(settings);
    // The answer is not consumed: every dialog run returns the value last set by AnswerDialog, and
    // its settings are kept even when that value is empty.
    return m_dialogAnswer;
}

void RecordingWindow::PutOnClipboard(const Text& text) {
    std::lock_guard lock(m_mutex);
    Record("clipboard:" + text);
    m_clipboard = text;
}

std::vector<std::string> RecordingToolkit::Life() const {
    std::lock_guard lock(m_mutex);
    return m_life;
}

void RecordingToolkit::Note(std::string step) {
    std::lock_guard lock(m_mutex);
    m_life.push_back(std::move(step));
    m_lifeChanged.notify_all();
}

bool RecordingToolkit::WaitForLife(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // The predicate makes the result say whether count was reached, so false means the timeout
    // passed with fewer steps.
    return m_lifeChanged.wait_for(lock, timeout, [&] { return m_life.size() >= count; });
}

WindowControls* RecordingToolkit::CreateMainWindow() {
    // The step is noted before the failure check, which is why a window that cannot be created
    // leaves the life as just "create".
    Note("create");
    return windowFails ? nullptr : &window;
}

void RecordingToolkit::ConnectCommands(Commands& connected) {
    Note("connect");
    commands = &connected;
}

void RecordingToolkit::SwitchOnThemedStyle() {
    // The mode is read at this moment, so the entry shows which output mode the created handler
    // chose before the theme went on; "?" when no reader is set.
    Note("theme:" + (outputModeNow ? std::to_string(outputModeNow()) : std::string("?")));
}

void RecordingToolkit::ShowMainWindow() {
    Note("show");
}

void RecordingToolkit::RunMessageLoop() {
    // The test's loop runs after "loop" is noted and on the calling thread, so returning from it
    // is the window closing and RunWindowProgram goes on to shut down.
    Note("loop");
    if (loop) {
        loop();
    }
}

} // namespace morvane::ui::test
