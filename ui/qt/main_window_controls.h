#pragma once

#include "ui/core/window_controls.h"

namespace morvane::ui {

class MainWindow;

// The control operations over the Qt window's widgets: texts are converted between the core's GBK with CR LF and
// Qt's Unicode with '\n' here, on the GUI thread.
class MainWindowControls final : public WindowControls {
public:
    explicit MainWindowControls(MainWindow& window) : m_window(window) {}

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
    // The filter reads "label (pattern)"; Qt shows the label and hides the pattern.
    std::optional<std::string> RunSaveFileDialog(const SaveFileDialogSettings& settings) override;
    // Qt gives the clipboard the platform's line ends (CR LF on Windows).
    void PutOnClipboard(const Text& text) override;

private:
    MainWindow& m_window;
};

} // namespace morvane::ui
