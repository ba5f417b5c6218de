// Reads the controls of the running morvane.exe from outside, as another program sees them: prints where its
// client area starts on the screen ("origin"), the number of lines in the result list once Start is enabled again
// and -1 before ("words"), the length of the seed list's text in UTF-16 code units ("seeds"), saves the window as the
// screen shows it, frame included, to a 24-bit BMP file ("shot FILE"), names the control that has the keyboard
// ("focus": region, seeds, start, stop, copy, import..., dialog-edit or dialog while a dialog of the program is the
// active window, or none while no window of the program is), or checks
// ("layout DPI") that every control stands where the layout scaled to DPI puts it, that the status bar covers none and
// that the client area holds the layout and the status bar, printing each control's rectangle. Exit status 0 when all
// holds, 1 otherwise, 2 for a usage mistake. Usage: window_probe.exe origin | words | seeds | focus | shot FILE |
// layout DPI
#include "ui/win32/window_layout.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <windows.h>

namespace {

using morvane::ui::ControlEntry;
using morvane::ui::kControls;
using morvane::ui::kLayoutSize;
using morvane::ui::kRegionList;
using morvane::ui::kResultBox;
using morvane::ui::kSeedBox;
using morvane::ui::kStartButton;
using morvane::ui::kStatusBar;
using morvane::ui::Scaled;
using morvane::ui::ScaledPlace;

// This program reads the other's rectangles in physical pixels, as it lays them out.
void BecomeDpiAware() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using SetContext = BOOL(WINAPI*)(HANDLE);
    // NOLINTNEXTLINE
    const auto setContext = reinterpret_cast<SetContext>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (setContext == nullptr || setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))) == FALSE) {
        SetProcessDPIAware();
    }
}

// A control's rectangle in the client coordinates of its window.
RECT ClientRect(HWND window, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2); // NOLINT
    return rect;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

int CheckLayout(HWND window, UINT dpi) {
    int faults = 0;
    const RECT status = ClientRect(window, GetDlgItem(window, kStatusBar));
    RECT client{};
    GetClientRect(window, &client);
    for (const ControlEntry& control : kControls) {
        const RECT actual = ClientRect(window, GetDlgItem(window, control.id));
        RECT expected = ScaledPlace(control.place, dpi);
        // A drop-down list's own height is its closed box's, which its font sets; the place gives it opened.
        if (control.id == kRegionList) {
            expected.bottom = actual.bottom;
        }
        const bool placed = SameRect(actual, expected);
        const bool covered = actual.bottom > status.top && control.id != kRegionList;
        std::printf("control %d: %ld,%ld-%ld,%ld%s%s\n", control.id, actual.left, actual.top, actual.right,
                    actual.bottom, placed ? "" : " (not where the layout puts it)",
                    covered ? " (under the status bar)" : "");
        faults += (placed ? 0 : 1) + (covered ? 1 : 0);
    }
    // The region list's rows follow the font: as tall as its characters and a pixel more.
    const auto rowHeight = SendMessageW(GetDlgItem(window, kRegionList), CB_GETITEMHEIGHT, 0, 0);
    std::printf("region list rows: %lld pixels\n", static_cast<long long>(rowHeight));
    if (rowHeight < Scaled(12, dpi) || rowHeight > Scaled(24, dpi)) {
        std::printf("the region list's rows do not follow its font\n");
        ++faults;
    }
    std::printf("status bar: %ld,%ld-%ld,%ld; client area %ldx%ld\n", status.left, status.top, status.right,
                status.bottom, client.right, client.bottom);
    const LONG layoutHeight = Scaled(kLayoutSize.cy, dpi);
    if (client.right != Scaled(kLayoutSize.cx, dpi) || status.top != layoutHeight || status.bottom != client.bottom) {
        std::printf("the client area is not the layout (%dx%ld) with the status bar below it\n",
                    Scaled(kLayoutSize.cx, dpi), layoutHeight);
        ++faults;
    }
    return faults == 0 ? 0 : 1;
}

// The window's pixels on the screen, bottom row first as BMP has them.
int SaveShot(HWND window, const char* file) {
    RECT place{};
    GetWindowRect(window, &place);
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, place.left, place.top, SRCCOPY);
    GdiFlush();
    const auto rowSize = static_cast<DWORD>((width * 3 + 3) & ~3);
    const DWORD imageSize = rowSize * static_cast<DWORD>(height);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42; // "BM"
    header.bfOffBits = sizeof header + sizeof info.bmiHeader;
    header.bfSize = header.bfOffBits + imageSize;
    int status = 1;
    if (std::FILE* out = std::fopen(file, "wb"); out != nullptr) {
        const bool written = std::fwrite(&header, sizeof header, 1, out) == 1 &&
                             std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                             std::fwrite(bits, 1, imageSize, out) == imageSize;
        status = std::fclose(out) == 0 && written ? 0 : 1;
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return status;
}

// The name "focus" gives the control that has the keyboard in window's thread; "none" while no window of that
// thread is the active one, when keys do not reach it.
const char* FocusName(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) == FALSE || info.hwndActive == nullptr ||
        info.hwndFocus == nullptr) {
        return "none";
    }
    if (info.hwndActive != window) {
        // A window of the program's own over it: the save-file dialog, ready for a name once its edit has the keys.
        std::array<wchar_t, 16> className{};
        GetClassNameW(info.hwndFocus, className.data(), static_cast<int>(className.size()));
        return std::wstring_view(className.data()) == L"Edit" ? "dialog-edit" : "dialog";
    }
    switch (GetDlgCtrlID(info.hwndFocus)) {
    case morvane::ui::kRegionList:
        return "region";
    case morvane::ui::kOutputToFile:
        return "output-to-file";
    case morvane::ui::kSeedBox:
        return "seeds";
    case morvane::ui::kResultBox:
        return "results";
    case morvane::ui::kStartButton:
        return "start";
    case morvane::ui::kStopButton:
        return "stop";
    case morvane::ui::kClearButton:
        return "clear";
    case morvane::ui::kCopyButton:
        return "copy";
    case morvane::ui::kImportButton:
        return "import";
    default:
        // The region list's own edit or list, or the window itself.
        return GetAncestor(info.hwndFocus, GA_PARENT) == GetDlgItem(window, morvane::ui::kRegionList) ? "region"
                                                                                                      : "other";
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (!((command == "origin" || command == "words" || command == "seeds" || command == "focus") && argc == 2) &&
        !((command == "layout" || command == "shot") && argc == 3)) {
        std::fprintf(stderr, "usage: window_probe origin | words | seeds | focus | shot FILE | layout DPI\n");
        return 2;
    }
    BecomeDpiAware();
    HWND window = FindWindowW(L"MorvaneMainWindow", nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "window_probe: no Morvane window\n");
        return 1;
    }
    if (command == "origin") {
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        std::printf("%ld %ld\n", origin.x, origin.y);
        return 0;
    }
    if (command == "focus") {
        std::printf("%s\n", FocusName(window));
        return 0;
    }
    if (command == "seeds") {
        std::printf("%lld\n",
                    static_cast<long long>(SendMessageW(GetDlgItem(window, kSeedBox), WM_GETTEXTLENGTH, 0, 0)));
        return 0;
    }
    if (command == "words") {
        if (IsWindowEnabled(GetDlgItem(window, kStartButton)) == FALSE) {
            std::printf("-1\n");
            return 0;
        }
        HWND box = GetDlgItem(window, kResultBox);
        // Asked of the box itself: GetWindowText gives only the caption of another program's window.
        std::wstring text(static_cast<std::size_t>(SendMessageW(box, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            SendMessageW(box, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
        std::printf("%zu\n", static_cast<std::size_t>(std::count(text.begin(), text.end(), L'\n')));
        return 0;
    }
    if (command == "shot") {
        return SaveShot(window, argv[2]);
    }
    return CheckLayout(window, static_cast<UINT>(std::strtoul(argv[2], nullptr, 10)));
}
