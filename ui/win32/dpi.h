#pragma once

#include <windows.h>

namespace morvane::ui {

// The system's DPI: the one the stock objects (DEFAULT_GUI_FONT) are made for.
UINT SystemDpi();

// The DPI that window is shown at: its monitor's with per-monitor awareness (Windows 10 1607 and later), the
// system's before that.
UINT WindowDpi(HWND window);

// The outer rectangle of a window whose client area is client, for a window of style and exStyle at dpi.
RECT OuterRect(RECT client, DWORD style, DWORD exStyle, UINT dpi);

} // namespace morvane::ui
