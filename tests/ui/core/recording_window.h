#pragma once

#include "tests/support/task_thread.h"
#include "ui/core/window_controls.h"
#include "ui/core/window_toolkit.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvane::ui::test {

// The window's controls in memory, with no toolkit: every control operation is recorded in order, and each must
// run on the GUI thread (a TaskThread); one that does not counts as off-thread. The test sets what the user would
// (seed box, region, check box, the answer of the next save-file dialog) and reads what the program did. Safe to
// read from the test thread while the GUI thread works.
class RecordingWindow final : public WindowControls {
public:
    explicit RecordingWindow(const morvane::test::TaskThread& gui) : m_gui(gui) {}

    // What the user does.
    void TypeSeeds(Text text);
    void TypeResults(Text text);
    void SelectRegion(int position);
    void CheckOutputToFile(bool checked);
    // The next save-file dialog chooses path; nothing cancels it.
    void AnswerDialog(std::optional<std::string> path);

    // What the program did.
    Text SeedText() const;
    Text ResultText() const;
    Text KeywordTotal() const;
    bool StartEnabled() const;
    bool ResultBoxEnabled() const;
    std::optional<Text> Clipboard() const;
    std::vector<Text> StatusTexts() const;
    // The settings of every save-file dialog run so far.
    std::vector<SaveFileDialogSettings> Dialogs() const;
    // Every operation so far, one entry each ("status:...", "total:...", "append:...", "start:on", ...).
    std::vector<std::string> Operations() const;
    // Operations that ran on another thread than the GUI thread.
    int OffThreadOperations() const;

    // Waits until done() holds; checked after every operation.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits until Start is enabled again after a job (or a Stop).
    bool WaitForJobEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // From now on every operation counts as a stray one: the test has ended the job.
    void Seal();
    int StrayOperations() const;

    Text ReadSeedText() override;
    void SetSeedText(const Text& text) override;
    Text ReadResultText() override;
    void SetResultText(const Text& text) override;
    void AppendResultText(const Text& text) override;
    std::size_t CountResultLines() override;
    void EnableResultBox(bool enabled) override;
    void SetKeywordTotal(const Text& caption) override;
    void EnableStart(bool enabled) override;
    bool ReadOutputToFile() override;
    int ReadRegionSelection() override;
    int ReadAreaId(int position) override;
    void SetStatusText(const Text& text) override;
    std::optional<std::string> RunSaveFileDialog(const SaveFileDialogSettings& settings) override;
    void PutOnClipboard(const Text& text) override;

private:
    // Records operation; called with m_mutex held.
    void Record(std::string operation);

    const morvane::test::TaskThread& m_gui;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Text m_seedText;
    Text m_resultText;
    Text m_keywordTotal = "0";
    int m_region = 0;
    bool m_outputToFile = false;
    bool m_startEnabled = true;
    bool m_resultBoxEnabled = true;
    std::optional<std::string> m_dialogAnswer;
    std::optional<Text> m_clipboard;
    std::vector<Text> m_statusTexts;
    std::vector<SaveFileDialogSettings> m_dialogs;
    std::vector<std::string> m_operations;
    int m_offThread = 0;
    bool m_sealed = false;
    int m_stray = 0;
};

// The toolkit with no toolkit: tasks go to a TaskThread, the main window is a RecordingWindow, and the program's
// life is recorded ("create", "connect", "theme:<OutputMode>", "show", "loop"). The
// message loop runs loop, if set, on the calling thread.
class RecordingToolkit final : public WindowToolkit {
public:
    RecordingToolkit() = default;

    morvane::test::TaskThread gui;
    RecordingWindow window{gui};
    bool windowFails = false;           // CreateMainWindow gives null
    std::function<void()> loop;         // what happens while the message loop runs
    std::function<int()> outputModeNow; // read when the theme is switched on, for the record
    Commands* commands = nullptr;       // the commands the clicks go to

    std::vector<std::string> Life() const;
    // Waits until at least count steps of the life have been recorded.
    bool WaitForLife(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    void Post(std::function<void()> task) override { gui.Post(std::move(task)); }
    WindowControls* CreateMainWindow() override;
    void ConnectCommands(Commands& connected) override;
    void SwitchOnThemedStyle() override;
    void ShowMainWindow() override;
    void RunMessageLoop() override;

private:
    void Note(std::string step);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_lifeChanged;
    std::vector<std::string> m_life;
};

} // namespace morvane::ui::test
