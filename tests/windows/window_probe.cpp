// Reads the controls of the running morvane.exe from outside, as another program sees them: prints where its
// client area starts on the screen ("origin"), the number of lines in the result list once Start is enabled again
// and -1 before ("words"), or checks ("layout DPI") that every control stands where the layout
// scaled to DPI puts it, that the status bar covers none and that the client area holds the layout and the status
// bar, printing each control's rectangle. Exit status 0 when all holds, 1 otherwise, 2 for a usage mistake.
// Usage: window_probe.exe origin | words | layout DPI
#include "ui/win32/window_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

namespace {

using morvane::ui::ControlPlace;
using morvane::ui::kControlPlaces;
using morvane::ui::kLayoutSize;
using morvane::ui::kRegionList;
using morvane::ui::kResultBox;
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
    for (const ControlPlace& control : kControlPlaces) {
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

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (!((command == "origin" || command == "words") && argc == 2) && !(command == "layout" && argc == 3)) {
        std::fprintf(stderr, "usage: window_probe origin | words | layout DPI\n");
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
    if (command == "words") {
        if (IsWindowEnabled(GetDlgItem(window, kStartButton)) == FALSE) {
            std::printf("-1\n");
            return 0;
        }
        HWND box = GetDlgItem(window, kResultBox);
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(box, text.data(), static_cast<int>(text.size()))));
        std::printf("%zu\n", static_cast<std::size_t>(std::count(text.begin(), text.end(), L'\n')));
        return 0;
    }
    return CheckLayout(window, static_cast<UINT>(std::strtoul(argv[2], nullptr, 10)));
}
