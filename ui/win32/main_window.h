#pragma once

#include "mining/text.h"
#include "ui/core/window_controls.h"
#include "ui/win32/edit_box.h"
#include "ui/win32/result_box.h"
#include "ui/win32/window_layout.h"

#include <array>
#include <functional>
#include <utility>
#include <windows.h>

namespace morvane::ui {

// The main window as Win32 controls, wide API throughout, GBK only at the WindowControls boundary. The window owns
// its fonts; its controls are children that go with it.
class MainWindow final : public WindowControls {
public:
    using enum ControlId;

    static constexpr const wchar_t* kTitle = L"Morvane：V1.0";

    MainWindow() = default;
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates the window, not yet visible, centred on the screen, with every control in its initial state.
    bool Create(HINSTANCE instance);
    // From now on clicked gets the id of every button or check box clicked (BN_CLICKED).
    void OnClicked(std::function<void(int id)> clicked) { m_clicked = std::move(clicked); }
    HWND Handle() const { return m_window; }
    // Handles the keys that belong to the window whichever control has the focus (Esc closes, Enter clicks no
    // button, Tab and Shift+Tab go through the dialog manager). True when msg has been handled.
    bool PreTranslate(MSG& msg);
    // Places every control, picks the fonts and sizes the window for dpi: the layout scaled from 96 DPI, the client
    // area tall enough for it and the status bar below. Done when the window is made and when its DPI changes.
    void LayOut(UINT dpi);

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
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK EditBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR data);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    // Makes the fonts for dpi, in place of those of the DPI before.
    void MakeFonts(UINT dpi);
    HFONT Font(ControlFont font) const { return m_fonts[static_cast<int>(font)]; }
    HWND AddControl(const wchar_t* windowClass, const wchar_t* caption, DWORD style, DWORD exStyle, int id);
    void DrawLabel(const DRAWITEMSTRUCT& item);
    void OnCommand(int id, int notification);
    void Enable(HWND control, bool enabled);
    HWND Control(int id) const { return GetDlgItem(m_window, id); }
    // A long seed text is converted to the core's text a part per timer tick, so that a job started later finds it
    // converted; SeedTextChanged starts the timer.
    void SeedTextChanged();
    // Converts up to `most` more characters of the seed box's text, going on with a conversion begun for the text as
    // it is now, or from its start; once all of it is converted, it is the seed box's text as read.
    void ConvertSeeds(std::size_t most);
    // The wide text for text: the result box's own when text is its core text as last read, converted otherwise.
    std::wstring WideFor(const Text& text) const;

    // The seed box's core text as last read or set, with the box's version then. Converting a text of millions of
    // characters takes a tenth of a second under wine; a job reads the seed box without converting again what has
    // not changed (the result box keeps its own, ResultBox).
    struct ReadText {
        Text text;
        std::uint64_t version = ~std::uint64_t{0};
    };

    HWND m_window = nullptr;
    UINT m_dpi = 0;
    EditBox m_seedBox;
    ResultBox m_resultBox;
    ReadText m_seedRead;
    // The seed box's text converted so far (its first `converted` characters), for the version it is of.
    ReadText m_seedConversion;
    std::size_t m_seedConverted = 0;
    std::array<HFONT, kControlFontCount> m_fonts{}; // by ControlFont
    HWND m_lastFocus = nullptr;
    std::function<void(int id)> m_clicked;
};

} // namespace morvane::ui
