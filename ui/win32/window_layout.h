#pragma once

#include <array>
#include <windows.h>

namespace morvane::ui {

// Where the main window's controls stand, in pixels at 96 DPI; at another DPI every place, font and gap is scaled
// alike (ScaledPlace). The status bar is not among them: it takes the height the platform gives it below the
// layout, and the client area grows by that height, so it covers no control.
struct ControlPlace {
    int id;
    RECT place;
};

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

constexpr RECT Place(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

// Every control but the status bar, in the order they are made.
inline constexpr std::array<ControlPlace, 15> kControlPlaces{{
    {kRegionList, Place(56, 13, 160, kRegionListOpenedHeight)},
    {kOutputToFile, Place(266, 13, 184, 19)},
    {kSeedBox, Place(16, 59, 200, 287)},
    {kResultBox, Place(266, 59, 200, 287)},
    {kStartButton, Place(16, 403, 80, 32)},
    {kStopButton, Place(112, 403, 80, 32)},
    {kClearButton, Place(16, 355, 80, 32)},
    {kCopyButton, Place(386, 355, 80, 32)},
    {kImportButton, Place(266, 355, 80, 32)},
    {kRegionLabel, Place(16, 12, 40, 24)},
    {kSeedLabel, Place(16, 35, 176, 24)},
    {kResultLabel, Place(266, 34, 109, 24)},
    {kTotalLabel, Place(375, 33, 96, 24)},
    {kArrowLabel, Place(222, 187, 40, 24)},
    {kInfoLabel, Place(264, 406, 208, 24)},
}};

// A length in pixels at 96 DPI, at dpi.
inline int Scaled(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), 96);
}

// A place at 96 DPI, at dpi: each edge scaled, so that controls side by side stay side by side.
inline RECT ScaledPlace(const RECT& place, UINT dpi) {
    return {Scaled(place.left, dpi), Scaled(place.top, dpi), Scaled(place.right, dpi), Scaled(place.bottom, dpi)};
}

} // namespace morvane::ui
