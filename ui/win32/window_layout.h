#pragma once

#include <array>
#include <windows.h>

namespace morvane::ui {

// The main window's controls, in one table that both their creation and the drawing of the labels read: where each
// stands, in pixels at 96 DPI (at another DPI every place, font and gap is scaled alike, ScaledPlace), its window
// class, caption, styles and font, and for a label its colour and alignment. The status bar is not among them: it
// takes the height the platform gives it below the layout, and the client area grows by that height, so it covers
// no control.

// The client area above the status bar.
inline constexpr SIZE kLayoutSize{484, 448};
// The region list's height when opened, closed box included.
inline constexpr int kRegionListOpenedHeight = 160;

// The controls' identifiers, which WM_COMMAND carries; none is IDOK or IDCANCEL.
enum ControlId : int {
    kRegionList = 100,
    kOutputToFile,
    kSeedBox,
    kResultBox,
    kStartButton,
    kStopButton,
    kClearButton,
    kCopyButton,
    kImportButton,
    kRegionLabel,
    kSeedLabel,
    kResultLabel,
    kTotalLabel,
    kArrowLabel,
    kInfoLabel,
    kStatusBar,
};

// The fonts the window makes for its DPI: the system's GUI font, and three bold faces at a character height in
// pixels at 96 DPI.
enum class ControlFont : int { Gui, SongBold12, TahomaBold14, HeiBold16 };
inline constexpr int kControlFontCount = 4;

struct ControlEntry {
    int id;
    RECT place;
    const wchar_t* windowClass;
    const wchar_t* caption;
    DWORD style; // beside WS_CHILD | WS_VISIBLE
    DWORD exStyle;
    ControlFont font = ControlFont::Gui;
    COLORREF colour = RGB(0, 0, 0); // a label's text
    UINT alignment = DT_LEFT;       // a label's text
};

constexpr RECT Place(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

// The window classes of the controls (commctrl.h's WC_ names).
inline constexpr const wchar_t* kComboBoxClass = L"ComboBox";
inline constexpr const wchar_t* kButtonClass = L"Button";
inline constexpr const wchar_t* kEditClass = L"Edit";
inline constexpr const wchar_t* kStaticClass = L"Static";

inline constexpr DWORD kEditStyle = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_LEFT | WS_VSCROLL | WS_TABSTOP;
inline constexpr DWORD kButtonStyle = BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE | WS_TABSTOP;
// Labels are drawn by the program (owner-drawn statics); the caption stays the control's text for screen readers.
inline constexpr DWORD kLabelStyle = SS_OWNERDRAW | SS_NOPREFIX;
inline constexpr COLORREF kDarkGreen = RGB(0, 128, 0);
inline constexpr COLORREF kDarkRed = RGB(128, 0, 0);

// Every control but the status bar, in the order they are made: the controls that take the focus come first, in
// the focus order, since Tab follows the order of creation.
inline constexpr std::array<ControlEntry, 15> kControls{{
    {kRegionList, Place(56, 13, 160, kRegionListOpenedHeight), kComboBoxClass, L"",
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0},
    {kOutputToFile, Place(266, 13, 184, 19), kButtonClass, L"获取结果直接保存到本地文件",
     BS_AUTOCHECKBOX | BS_LEFT | BS_VCENTER | WS_TABSTOP, 0},
    {kSeedBox, Place(16, 59, 200, 287), kEditClass, L"", kEditStyle, WS_EX_CLIENTEDGE},
    {kResultBox, Place(266, 59, 200, 287), kEditClass, L"", kEditStyle, WS_EX_CLIENTEDGE},
    {kStartButton, Place(16, 403, 80, 32), kButtonClass, L"开始获取", kButtonStyle, 0, ControlFont::SongBold12},
    {kStopButton, Place(112, 403, 80, 32), kButtonClass, L"停止", kButtonStyle, 0, ControlFont::SongBold12},
    {kClearButton, Place(16, 355, 80, 32), kButtonClass, L"清空", kButtonStyle, 0},
    {kCopyButton, Place(386, 355, 80, 32), kButtonClass, L"复制结果", kButtonStyle, 0},
    {kImportButton, Place(266, 355, 80, 32), kButtonClass, L"<<导入到左边", kButtonStyle, 0},
    {kRegionLabel, Place(16, 12, 40, 24), kStaticClass, L"地区：", kLabelStyle, 0},
    {kSeedLabel, Place(16, 35, 176, 24), kStaticClass, L"母词列表（一行一个）：", kLabelStyle, 0},
    {kResultLabel, Place(266, 34, 109, 24), kStaticClass, L"已获得长尾词列表：", kLabelStyle, 0},
    {kTotalLabel, Place(375, 33, 96, 24), kStaticClass, L"0", kLabelStyle, 0, ControlFont::TahomaBold14, kDarkGreen},
    {kArrowLabel, Place(222, 187, 40, 24), kStaticClass, L">>>", kLabelStyle, 0, ControlFont::Gui, RGB(0, 0, 0),
     DT_CENTER},
    // The informational line under the result list.
    {kInfoLabel, Place(264, 406, 208, 24), kStaticClass, L"可将结果导入左边继续深挖", kLabelStyle, 0,
     ControlFont::HeiBold16, kDarkRed},
}};

// The table's entry for the control id; null for the status bar and any other id.
constexpr const ControlEntry* ControlEntryOf(int id) {
    for (const ControlEntry& control : kControls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

// A length in pixels at 96 DPI, at dpi.
inline int Scaled(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), 96);
}

// A place at 96 DPI, at dpi: each edge scaled, so that controls side by side stay side by side.
inline RECT ScaledPlace(const RECT& place, UINT dpi) {
    return {Scaled(place.left, dpi), Scaled(place.top, dpi), Scaled(place.right, dpi), Scaled(place.bottom, dpi)};
}

} // namespace morvane::ui
