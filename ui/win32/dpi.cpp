#include "ui/win32/dpi.h"

namespace morvane::ui {
namespace {

// The per-monitor functions, looked up at run time: older Windows lack them.
template <typename Function> Function User32Function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    // Through void (*)(), the one function type that casts to any other without a warning.
    return user32 != nullptr ? reinterpret_cast<Function>(                                     // NOLINT
                                   reinterpret_cast<void (*)()>(GetProcAddress(user32, name))) // NOLINT
                             : nullptr;
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

} // namespace

UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT WindowDpi(HWND window) {
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) {
            return dpi;
        }
    }
    return SystemDpi();
}

RECT OuterRect(RECT client, DWORD style, DWORD exStyle, UINT dpi) {
    static const auto adjustForDpi = User32Function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    if (adjustForDpi == nullptr || adjustForDpi(&client, style, FALSE, exStyle, dpi) == FALSE) {
        AdjustWindowRectEx(&client, style, FALSE, exStyle);
    }
    return client;
}

} // namespace morvane::ui
