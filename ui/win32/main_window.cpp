#include "ui/win32/main_window.h"

#include "common/wide_string.h"
#include "mining/region_table.h"
#include "ui/win32/dpi.h"
#include "ui/win32/shell_dialogs.h"
#include "ui/win32/wide_text.h"

#include <algorithm>
#include <array>
#include <commctrl.h>
#include <string>
#include <utility>

namespace morvane::ui {
namespace {

constexpr const wchar_t* kWindowClass = L"MorvaneMainWindow";
// A seed text this long is converted a part per tick ahead of the job that reads it; a part takes some 10 ms under
// wine.
constexpr UINT_PTR kConvertSeedsTimer = 2;
constexpr std::size_t kSeedConversionPart = std::size_t{1} << 18U;
// A fixed dialog frame with a title bar, system menu and minimise button; no maximise, no sizing border.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

constexpr COLORREF kBlack = RGB(0, 0, 0);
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
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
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
    for (HFONT font : m_fonts) {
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
    const std::array<HFONT, kControlFontCount> previous = m_fonts;
    m_fonts[static_cast<int>(ControlFont::Gui)] = GuiFont(dpi);
    m_fonts[static_cast<int>(ControlFont::SongBold12)] = BoldFont(L"宋体", Scaled(12, dpi));
    m_fonts[static_cast<int>(ControlFont::TahomaBold14)] = BoldFont(L"Tahoma", Scaled(14, dpi));
    m_fonts[static_cast<int>(ControlFont::HeiBold16)] = BoldFont(L"黑体", Scaled(16, dpi));
    // The controls still use the fonts before: they go once every control has its new one.
    for (const ControlEntry& control : kControls) {
        SendMessageW(Control(control.id), WM_SETFONT, reinterpret_cast<WPARAM>(Font(control.font)), FALSE);
    }
    SendMessageW(Control(kStatusBar), WM_SETFONT, reinterpret_cast<WPARAM>(Font(ControlFont::Gui)), FALSE);
    for (HFONT font : previous) {
        if (font != nullptr) {
            DeleteObject(font);
        }
    }
}

void MainWindow::LayOut(UINT dpi) {
    m_dpi = dpi;
    MakeFonts(dpi);
    for (const ControlEntry& control : kControls) {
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
    for (const ControlEntry& control : kControls) {
        AddControl(control.windowClass, control.caption, control.style, control.exStyle, control.id);
    }
    HWND regions = Control(kRegionList);
    for (std::size_t position = 0; position < RegionTable.size(); ++position) {
        const std::wstring name = WideFromUtf8(RegionTable[position]);
        const auto index = SendMessageW(regions, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        SendMessageW(regions, CB_SETITEMDATA, static_cast<WPARAM>(index), AreaIdAt(static_cast<int>(position)));
    }
    SendMessageW(regions, CB_SETCURSEL, 0, 0);

    for (const int id : {kSeedBox, kResultBox}) {
        HWND box = Control(id);
        SendMessageW(box, EM_SETLIMITTEXT, 0, 0); // no limit but the system's
        // The box keeps its whole text; the window's own handling (the words that wait, the dialog keys) comes
        // first.
        if (id == kSeedBox) {
            m_seedBox.Attach(box);
        } else {
            m_resultBox.Attach(box, m_window);
        }
        SetWindowSubclass(box, EditBoxProc, 0, reinterpret_cast<DWORD_PTR>(this));
    }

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
    if (GetDlgCtrlID(box) == kResultBox) {
        self->m_resultBox.BeforeMessage(message);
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
        if (wParam == ResultBox::kShowTimer) {
            m_resultBox.ShowPending();
            return 0;
        }
        if (wParam == kConvertSeedsTimer) {
            ConvertSeeds(kSeedConversionPart);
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
    if (notification == EN_CHANGE && id == kSeedBox) {
        m_seedBox.FollowEdit();
        SeedTextChanged();
        return;
    }
    if (notification == EN_CHANGE && id == kResultBox) {
        m_resultBox.FollowEdit();
        return;
    }
    if (notification == BN_CLICKED && m_clicked) {
        m_clicked(id);
    }
}

void MainWindow::DrawLabel(const DRAWITEMSTRUCT& item) {
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    const std::wstring caption = WindowText(item.hwndItem);
    const ControlEntry* label = ControlEntryOf(static_cast<int>(item.CtlID));
    if (caption.empty() || label == nullptr) {
        return;
    }
    HGDIOBJ previous = SelectObject(item.hDC, Font(label->font));
    SetTextColor(item.hDC, label->colour);
    SetBkMode(item.hDC, TRANSPARENT);
    RECT rect = item.rcItem;
    DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &rect,
              label->alignment | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item.hDC, previous);
}

Text MainWindow::ReadSeedText() {
    ConvertSeeds(std::wstring::npos);
    return m_seedRead.text;
}

void MainWindow::SeedTextChanged() {
    if (m_seedRead.version != m_seedBox.Version() && m_seedBox.Text().size() > kSeedConversionPart) {
        SetTimer(m_window, kConvertSeedsTimer, USER_TIMER_MINIMUM, nullptr);
    }
}

void MainWindow::ConvertSeeds(std::size_t most) {
    const std::wstring& wide = m_seedBox.Text();
    if (m_seedRead.version == m_seedBox.Version()) {
        KillTimer(m_window, kConvertSeedsTimer);
        return;
    }
    if (m_seedConversion.version != m_seedBox.Version()) {
        m_seedConversion = {{}, m_seedBox.Version()};
        m_seedConverted = 0;
    }
    std::size_t end = m_seedConverted + std::min(most, wide.size() - m_seedConverted);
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
    const std::wstring* read = m_resultBox.WideIfRead(text);
    return read != nullptr ? *read : WideFromText(text);
}

void MainWindow::SetSeedText(const Text& text) {
    const bool readFromResults = m_resultBox.WideIfRead(text) != nullptr;
    m_seedBox.SetText(WideFor(text));
    if (readFromResults) {
        m_seedRead = {text, m_seedBox.Version()}; // Import results: the seed box reads as the result box read
    }
    SeedTextChanged();
}

Text MainWindow::ReadResultText() {
    return m_resultBox.Read();
}

void MainWindow::SetResultText(const Text& text) {
    m_resultBox.Set(text);
}

void MainWindow::AppendResultText(const Text& text) {
    m_resultBox.Append(text);
}

std::size_t MainWindow::CountResultLines() {
    return m_resultBox.CountLines();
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
        m_resultBox.ShowPending(); // the job has ended: every word it gave is shown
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
    return ui::RunSaveFileDialog(m_window, settings);
}

void MainWindow::PutOnClipboard(const Text& text) {
    // The result box's own text when it is what was read from it: converting a long text here would hold the window.
    const std::wstring* read = m_resultBox.WideIfRead(text);
    PutTextOnClipboard(m_window, read != nullptr ? *read : WideFromText(text), kChineseLocale);
}

} // namespace morvane::ui
