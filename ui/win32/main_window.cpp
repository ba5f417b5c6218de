#include "ui/win32/main_window.h"

#include "mining/region_table.h"
#include "mining/wide_text.h"
#include "ui/core/commands.h"
#include "ui/win32/dpi.h"

#include <algorithm>
#include <array>
#include <commctrl.h>
#include <commdlg.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace morvane::ui {
namespace {

constexpr const wchar_t* kWindowClass = L"MorvaneMainWindow";
// The informational line under the result list.
constexpr const wchar_t* kInfoLine = L"可将结果导入左边继续深挖";
// The longest a word appended to the result box waits to be shown, and the most text that waits.
constexpr UINT_PTR kShowResultsTimer = 1;
constexpr UINT kShowResultsDelayMs = 50;
constexpr std::size_t kMostPendingResults = std::size_t{1} << 16U;
// A seed text this long is converted a part per tick ahead of the job that reads it; a part takes some 10 ms under
// wine.
constexpr UINT_PTR kConvertSeedsTimer = 2;
constexpr std::size_t kSeedConversionPart = std::size_t{1} << 18U;
// A fixed dialog frame with a title bar, system menu and minimise button; no maximise, no sizing border.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kDarkGreen = RGB(0, 128, 0);
constexpr COLORREF kDarkRed = RGB(128, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A font by face name at a character height (without internal leading, hence negative), bold.
HFONT BoldFont(const wchar_t* face, int characterHeight) {
    return CreateFontW(-characterHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

// The system's GUI font at dpi: its face and look, its height scaled from the DPI it was made for.
HFONT GuiFont(UINT dpi) {
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    HDC screen = GetDC(nullptr);
    const int systemDpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), systemDpi > 0 ? systemDpi : 96);
    return CreateFontIndirectW(&font);
}

std::wstring WindowText(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

MainWindow* WindowOf(HWND window) {
    return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)); // NOLINT(performance-no-int-to-ptr)
}

} // namespace

MainWindow::~MainWindow() {
    if (m_window != nullptr && IsWindow(m_window)) {
        DestroyWindow(m_window);
    }
    for (HFONT font : {m_guiFont, m_tahomaBold, m_heiBold, m_songBold}) {
        if (font != nullptr) {
            DeleteObject(font);
        }
    }
}

bool MainWindow::Create(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(
        instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);

    // Made at its size at 96 DPI; LayOut sizes it for its monitor's DPI once the controls are there.
    const RECT outer = OuterRect({0, 0, kLayoutSize.cx, kLayoutSize.cy}, kWindowStyle, kWindowExStyle, 96);
    m_window = CreateWindowExW(kWindowExStyle, kWindowClass, kTitle, kWindowStyle, 0, 0, outer.right - outer.left,
                               outer.bottom - outer.top, nullptr, nullptr, instance, this);
    if (m_window == nullptr) {
        return false;
    }
    CreateControls();
    LayOut(WindowDpi(m_window));
    // Centred on its monitor.
    RECT place{};
    GetWindowRect(m_window, &place);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    SetWindowPos(m_window, nullptr, (monitor.rcMonitor.left + monitor.rcMonitor.right - width) / 2,
                 (monitor.rcMonitor.top + monitor.rcMonitor.bottom - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

HWND MainWindow::AddControl(const wchar_t* windowClass, const wchar_t* caption, DWORD style, DWORD exStyle, int id) {
    // Placed and given its font by LayOut.
    return CreateWindowExW(exStyle, windowClass, caption, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, m_window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), // NOLINT(performance-no-int-to-ptr)
                           nullptr, nullptr);
}

void MainWindow::MakeFonts(UINT dpi) {
    const std::array<HFONT, 4> previous{m_guiFont, m_tahomaBold, m_heiBold, m_songBold};
    m_guiFont = GuiFont(dpi);
    m_tahomaBold = BoldFont(L"Tahoma", Scaled(14, dpi));
    m_heiBold = BoldFont(L"黑体", Scaled(16, dpi));
    m_songBold = BoldFont(L"宋体", Scaled(12, dpi));
    // The controls still use the fonts before: they go once every control has its new one.
    for (const ControlPlace& control : kControlPlaces) {
        SendMessageW(Control(control.id), WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(control.id)), FALSE);
    }
    SendMessageW(Control(kStatusBar), WM_SETFONT, reinterpret_cast<WPARAM>(m_guiFont), FALSE);
    for (HFONT font : previous) {
        if (font != nullptr) {
            DeleteObject(font);
        }
    }
}

HFONT MainWindow::FontOf(int id) const {
    switch (id) {
    case kStartButton:
    case kStopButton:
        return m_songBold;
    case kTotalLabel:
        return m_tahomaBold;
    case kInfoLabel:
        return m_heiBold;
    default:
        return m_guiFont;
    }
}

void MainWindow::LayOut(UINT dpi) {
    m_dpi = dpi;
    MakeFonts(dpi);
    for (const ControlPlace& control : kControlPlaces) {
        const RECT place = ScaledPlace(control.place, dpi);
        SetWindowPos(Control(control.id), nullptr, place.left, place.top, place.right - place.left,
                     place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Each list row one pixel (scaled) taller than the standard row of the font, which set the row anew.
    HWND regions = Control(kRegionList);
    const auto rowHeight = SendMessageW(regions, CB_GETITEMHEIGHT, 0, 0);
    SendMessageW(regions, CB_SETITEMHEIGHT, 0, rowHeight + Scaled(1, dpi));

    // The status bar takes the platform's height for its font; the client area is the layout and the bar below it.
    HWND status = Control(kStatusBar);
    SendMessageW(status, WM_SIZE, 0, 0);
    RECT bar{};
    GetWindowRect(status, &bar);
    const RECT client{0, 0, Scaled(kLayoutSize.cx, dpi), Scaled(kLayoutSize.cy, dpi) + (bar.bottom - bar.top)};
    const RECT outer = OuterRect(client, kWindowStyle, kWindowExStyle, dpi);
    SetWindowPos(m_window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(status, WM_SIZE, 0, 0); // docks to the new bottom edge
    InvalidateRect(m_window, nullptr, TRUE);
}

void MainWindow::CreateControls() {
    // The controls that take the focus come first, in the focus order: Tab follows the order of creation.
    HWND regions = AddControl(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kRegionList);
    for (std::size_t position = 0; position < RegionTable.size(); ++position) {
        const std::wstring name = WideFromUtf8(RegionTable[position]);
        const auto index = SendMessageW(regions, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        SendMessageW(regions, CB_SETITEMDATA, static_cast<WPARAM>(index), AreaIdAt(static_cast<int>(position)));
    }
    SendMessageW(regions, CB_SETCURSEL, 0, 0);

    AddControl(WC_BUTTONW, L"获取结果直接保存到本地文件", BS_AUTOCHECKBOX | BS_LEFT | BS_VCENTER | WS_TABSTOP, 0,
               kOutputToFile);
    constexpr DWORD editStyle = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_LEFT | WS_VSCROLL | WS_TABSTOP;
    for (const int id : {kSeedBox, kResultBox}) {
        HWND box = AddControl(WC_EDITW, L"", editStyle, WS_EX_CLIENTEDGE, id);
        SendMessageW(box, EM_SETLIMITTEXT, 0, 0); // no limit but the system's
        // The box keeps its whole text; the window's own handling (the words that wait, the dialog keys) comes
        // first.
        (id == kSeedBox ? m_seedBox : m_resultBox).Attach(box);
        SetWindowSubclass(box, EditBoxProc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    constexpr DWORD buttonStyle = BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE | WS_TABSTOP;
    AddControl(WC_BUTTONW, L"开始获取", buttonStyle, 0, kStartButton);
    AddControl(WC_BUTTONW, L"停止", buttonStyle, 0, kStopButton);
    AddControl(WC_BUTTONW, L"清空", buttonStyle, 0, kClearButton);
    AddControl(WC_BUTTONW, L"复制结果", buttonStyle, 0, kCopyButton);
    AddControl(WC_BUTTONW, L"<<导入到左边", buttonStyle, 0, kImportButton);

    // Labels are drawn by the program (owner-drawn statics); the caption stays the control's text for screen readers.
    constexpr DWORD labelStyle = SS_OWNERDRAW | SS_NOPREFIX;
    AddControl(WC_STATICW, L"地区：", labelStyle, 0, kRegionLabel);
    AddControl(WC_STATICW, L"母词列表（一行一个）：", labelStyle, 0, kSeedLabel);
    AddControl(WC_STATICW, L"已获得长尾词列表：", labelStyle, 0, kResultLabel);
    AddControl(WC_STATICW, L"0", labelStyle, 0, kTotalLabel);
    AddControl(WC_STATICW, L">>>", labelStyle, 0, kArrowLabel);
    AddControl(WC_STATICW, kInfoLine, labelStyle, 0, kInfoLabel);

    HWND status = AddControl(STATUSCLASSNAMEW, L"", SBARS_SIZEGRIP, 0, kStatusBar);
    std::array<int, 1> parts{-1};
    SendMessageW(status, SB_SETPARTS, parts.size(), reinterpret_cast<LPARAM>(parts.data()));
}

bool MainWindow::PreTranslate(MSG& msg) {
    if (m_window == nullptr || (msg.hwnd != m_window && !IsChild(m_window, msg.hwnd))) {
        return false;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
        // No control keeps Esc: it is the close button's request from wherever the focus is.
        PostMessageW(m_window, WM_CLOSE, 0, 0);
        return true;
    }
    if ((msg.message == WM_KEYDOWN || msg.message == WM_CHAR) && msg.wParam == VK_RETURN) {
        // Enter is a line break in an edit box and nothing anywhere else: no button is a default button.
        HWND focus = GetFocus();
        const int id = GetDlgCtrlID(focus);
        return id != kSeedBox && id != kResultBox;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && (GetFocus() == nullptr || GetFocus() == m_window)) {
        // No control has the focus: Tab starts the focus order at its first control, Shift+Tab at its last.
        SetFocus(GetNextDlgTabItem(m_window, nullptr, GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE));
        return true;
    }
    return IsDialogMessageW(m_window, &msg) != FALSE;
}

LRESULT CALLBACK MainWindow::EditBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                         DWORD_PTR data) {
    auto* self = reinterpret_cast<MainWindow*>(data); // NOLINT(performance-no-int-to-ptr)
    if (!self->m_pendingResults.empty() && GetDlgCtrlID(box) == kResultBox) {
        // Whatever reads the result box (a screen reader, another program) or edits it (keys, a mouse button, the
        // clipboard) finds the words appended so far in it, in their place. The pointer merely passing over the box
        // changes nothing and leaves them waiting.
        const bool readsOrEdits = message == WM_GETTEXT || message == WM_GETTEXTLENGTH ||
                                  (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
                                  (message > WM_MOUSEMOVE && message <= WM_MOUSELAST) || message == WM_PASTE ||
                                  message == WM_CUT || message == WM_CLEAR || message == WM_UNDO ||
                                  message == WM_CONTEXTMENU || message == WM_SETFOCUS || message == EM_GETLINECOUNT;
        if (readsOrEdits) {
            self->ShowPendingResults();
        }
    }
    if (message == WM_GETDLGCODE) {
        // The edit boxes keep Enter but not Tab or Esc, which go to the dialog manager and the window.
        LRESULT code = DefSubclassProc(box, message, wParam, lParam);
        const auto* key = reinterpret_cast<const MSG*>(lParam); // NOLINT(performance-no-int-to-ptr)
        if (key != nullptr && key->message == WM_KEYDOWN && (key->wParam == VK_TAB || key->wParam == VK_ESCAPE)) {
            code &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB); // DLGC_WANTMESSAGE is DLGC_WANTALLKEYS
        }
        return code & ~DLGC_WANTTAB;
    }
    const LRESULT result = DefSubclassProc(box, message, wParam, lParam);
    const bool setsText = message == WM_SETTEXT || message == EM_REPLACESEL || message == WM_PASTE ||
                          message == WM_CUT || message == WM_CLEAR;
    if (setsText && GetDlgCtrlID(box) == kSeedBox) {
        self->SeedTextChanged();
    }
    return result;
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam); // NOLINT(performance-no-int-to-ptr)
        auto* self = static_cast<MainWindow*>(create->lpCreateParams);
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    MainWindow* self = WindowOf(window);
    return self != nullptr ? self->Handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_DRAWITEM:
        DrawLabel(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); // NOLINT(performance-no-int-to-ptr)
        return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
        auto* dc = reinterpret_cast<HDC>(wParam); // NOLINT(performance-no-int-to-ptr)
        SetTextColor(dc, kBlack);
        SetBkColor(dc, kWhite);
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    case WM_CTLCOLORSTATIC:
        if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kOutputToFile) { // NOLINT(performance-no-int-to-ptr)
            auto* dc = reinterpret_cast<HDC>(wParam);                        // NOLINT(performance-no-int-to-ptr)
            SetTextColor(dc, kBlack);
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    case WM_ACTIVATE:
        // The control that had the focus when the window was left gets it back; at first, the first of the order.
        if (LOWORD(wParam) == WA_INACTIVE) {
            m_lastFocus = GetFocus();
        } else {
            HWND focus = m_lastFocus != nullptr && IsChild(m_window, m_lastFocus) && IsWindowEnabled(m_lastFocus)
                             ? m_lastFocus
                             : GetNextDlgTabItem(m_window, nullptr, FALSE);
            SetFocus(focus);
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kShowResultsTimer) {
            ShowPendingResults();
            return 0;
        }
        if (wParam == kConvertSeedsTimer) {
            ConvertSeedsStep();
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        // Moved to a monitor of another scaling (or the scaling changed): laid out anew there, where Windows
        // suggests.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam); // NOLINT(performance-no-int-to-ptr)
        SetWindowPos(m_window, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        LayOut(HIWORD(wParam));
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(m_window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

void MainWindow::OnCommand(int id, int notification) {
    if (id == IDCANCEL) {
        PostMessageW(m_window, WM_CLOSE, 0, 0);
        return;
    }
    if (notification == EN_CHANGE && (id == kSeedBox || id == kResultBox)) {
        if ((id == kSeedBox ? m_seedBox : m_resultBox).FollowEdit() && id == kResultBox) {
            m_resultLinesStale = true; // the user edited it
        }
        if (id == kSeedBox) {
            SeedTextChanged();
        }
        return;
    }
    if (m_commands == nullptr || notification != BN_CLICKED) {
        return;
    }
    switch (id) {
    case kStartButton:
        m_commands->Start();
        break;
    case kStopButton:
        m_commands->Stop();
        break;
    case kOutputToFile:
        m_commands->ChooseOutput();
        break;
    case kClearButton:
        m_commands->ClearSeeds();
        break;
    case kImportButton:
        m_commands->ImportResults();
        break;
    case kCopyButton:
        m_commands->CopyResults();
        break;
    default:
        break;
    }
}

void MainWindow::DrawLabel(const DRAWITEMSTRUCT& item) {
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    const std::wstring caption = WindowText(item.hwndItem);
    if (caption.empty()) {
        return;
    }
    const auto id = static_cast<int>(item.CtlID);
    HGDIOBJ previous = SelectObject(item.hDC, FontOf(id));
    SetTextColor(item.hDC, id == kTotalLabel ? kDarkGreen : id == kInfoLabel ? kDarkRed : kBlack);
    SetBkMode(item.hDC, TRANSPARENT);
    RECT rect = item.rcItem;
    const UINT alignment = id == kArrowLabel ? DT_CENTER : DT_LEFT;
    DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &rect,
              alignment | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item.hDC, previous);
}

Text MainWindow::ReadSeedText() {
    if (m_seedRead.version != m_seedBox.Version()) {
        const std::wstring& wide = m_seedBox.Text();
        if (m_seedConversion.version != m_seedBox.Version()) {
            m_seedConversion = {{}, m_seedBox.Version()};
            m_seedConverted = 0;
        }
        m_seedConversion.text += TextFromWide(std::wstring_view(wide).substr(m_seedConverted));
        m_seedRead = std::exchange(m_seedConversion, {});
        KillTimer(m_window, kConvertSeedsTimer);
    }
    return m_seedRead.text;
}

void MainWindow::SeedTextChanged() {
    if (m_seedRead.version != m_seedBox.Version() && m_seedBox.Text().size() > kSeedConversionPart) {
        SetTimer(m_window, kConvertSeedsTimer, USER_TIMER_MINIMUM, nullptr);
    }
}

void MainWindow::ConvertSeedsStep() {
    const std::wstring& wide = m_seedBox.Text();
    if (m_seedRead.version == m_seedBox.Version()) {
        KillTimer(m_window, kConvertSeedsTimer);
        return;
    }
    if (m_seedConversion.version != m_seedBox.Version()) {
        m_seedConversion = {{}, m_seedBox.Version()};
        m_seedConverted = 0;
    }
    std::size_t end = std::min(wide.size(), m_seedConverted + kSeedConversionPart);
    // A surrogate pair is converted whole: parts convert to what the whole text converts to.
    if (end < wide.size() && wide[end] >= 0xDC00 && wide[end] <= 0xDFFF) {
        --end;
    }
    m_seedConversion.text += TextFromWide(std::wstring_view(wide).substr(m_seedConverted, end - m_seedConverted));
    m_seedConverted = end;
    if (end == wide.size()) {
        m_seedRead = std::exchange(m_seedConversion, {});
        KillTimer(m_window, kConvertSeedsTimer);
    }
}

std::wstring MainWindow::WideFor(const Text& text) const {
    // A text read from the box converts back to the box's text: reading gives '?' for whatever GBK lacks.
    if (m_resultRead.version == m_resultBox.Version() && text == m_resultRead.text) {
        return m_resultBox.Text();
    }
    return WideFromText(text);
}

void MainWindow::SetSeedText(const Text& text) {
    const bool readFromResults = m_resultRead.version == m_resultBox.Version() && text == m_resultRead.text;
    m_seedBox.SetText(WideFor(text));
    if (readFromResults) {
        m_seedRead = {text, m_seedBox.Version()}; // Import results: the seed box reads as the result box read
    }
    SeedTextChanged();
}

Text MainWindow::ReadResultText() {
    ShowPendingResults();
    if (m_resultRead.version != m_resultBox.Version()) {
        m_resultRead = {TextFromWide(m_resultBox.Text()), m_resultBox.Version()};
    }
    return m_resultRead.text;
}

void MainWindow::SetResultText(const Text& text) {
    // What waits to be shown would have been replaced with the rest.
    m_pendingResults.clear();
    KillTimer(m_window, kShowResultsTimer);
    m_resultBox.SetText(WideFromText(text));
    m_resultLines.Reset();
    m_resultLines.Append(text);
    m_resultLinesStale = false;
}

void MainWindow::AppendResultText(const Text& text) {
    if (m_pendingResults.empty()) {
        SetTimer(m_window, kShowResultsTimer, kShowResultsDelayMs, nullptr);
    }
    m_pendingResults += WideFromText(text);
    m_resultLines.Append(text);
    if (m_pendingResults.size() >= kMostPendingResults) {
        ShowPendingResults();
    }
}

void MainWindow::ShowPendingResults() {
    KillTimer(m_window, kShowResultsTimer);
    if (m_pendingResults.empty()) {
        return;
    }
    // Taken out first: the box's own messages below find nothing waiting.
    const std::wstring wide = std::exchange(m_pendingResults, {});
    m_resultBox.Append(wide);
}

std::size_t MainWindow::CountResultLines() {
    if (m_resultLinesStale) {
        m_resultLines.Reset();
        m_resultLines.Append(ReadResultText());
        m_resultLinesStale = false;
    }
    return m_resultLines.Count();
}

void MainWindow::Enable(HWND control, bool enabled) {
    // A control that goes disabled with the focus hands it on along the focus order; the window would lose it.
    if (!enabled && GetFocus() == control) {
        SetFocus(GetNextDlgTabItem(m_window, control, FALSE));
    }
    EnableWindow(control, enabled ? TRUE : FALSE);
}

void MainWindow::EnableResultBox(bool enabled) {
    Enable(Control(kResultBox), enabled);
}

void MainWindow::SetKeywordTotal(const Text& caption) {
    HWND label = Control(kTotalLabel);
    SetWindowTextW(label, WideFromText(caption).c_str());
    InvalidateRect(label, nullptr, TRUE);
}

void MainWindow::EnableStart(bool enabled) {
    if (enabled) {
        ShowPendingResults(); // the job has ended: every word it gave is shown
    }
    Enable(Control(kStartButton), enabled);
}

bool MainWindow::ReadOutputToFile() {
    return SendMessageW(Control(kOutputToFile), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int MainWindow::ReadRegionSelection() {
    return static_cast<int>(SendMessageW(Control(kRegionList), CB_GETCURSEL, 0, 0));
}

int MainWindow::ReadAreaId(int position) {
    const auto count = SendMessageW(Control(kRegionList), CB_GETCOUNT, 0, 0);
    if (position < 0 || position >= count) {
        return -1;
    }
    return static_cast<int>(SendMessageW(Control(kRegionList), CB_GETITEMDATA, static_cast<WPARAM>(position), 0));
}

void MainWindow::SetStatusText(const Text& text) {
    SendMessageW(Control(kStatusBar), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(WideFromText(text).c_str()));
}

std::optional<std::string> MainWindow::RunSaveFileDialog(const SaveFileDialogSettings& settings) {
    // The filter is its label and its pattern, each ended by a NUL, and the list by one more.
    std::wstring filter = WideFromText(settings.filterLabel);
    filter += L'\0';
    filter += WideFromUtf8(settings.filterPattern);
    filter += L'\0';
    const std::wstring folder = WideFromUtf8(settings.folder);
    const std::wstring suffix = WideFromUtf8(settings.defaultSuffix);
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring previous = WideFromUtf8(settings.fileName);
    previous.copy(file.data(), std::min(previous.size(), file.size() - 1));

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_window;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = folder.c_str();
    dialog.lpstrDefExt = suffix.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (GetSaveFileNameW(&dialog) == FALSE) {
        return std::nullopt;
    }
    return Utf8FromWide(file.data());
}

void MainWindow::PutOnClipboard(const Text& text) {
    if (OpenClipboard(m_window) == FALSE) {
        return;
    }
    EmptyClipboard();
    const auto put = [](UINT format, const void* data, std::size_t size) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
        if (memory == nullptr) {
            return;
        }
        void* target = GlobalLock(memory);
        std::memcpy(target, data, size);
        GlobalUnlock(memory);
        if (SetClipboardData(format, memory) == nullptr) {
            GlobalFree(memory);
        }
    };
    // Unicode for every program and its locale (Chinese, PRC), from which Windows makes the code page 936 text that
    // ANSI programs ask for, when they ask: converting a long text here would hold the window.
    const std::wstring wide = WideFor(text);
    put(CF_UNICODETEXT, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    const LCID chinese = 0x0804;
    put(CF_LOCALE, &chinese, sizeof chinese);
    CloseClipboard();
}

} // namespace morvane::ui
