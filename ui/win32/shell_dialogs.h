#pragma once

#include "ui/core/window_controls.h"

#include <optional>
#include <string>
#include <string_view>
#include <windows.h>

namespace morvane::ui {

// The shell's save-file dialog, owned by owner, set up with settings: the chosen file's full path (UTF-8 of its wide
// spelling), or nothing when the user cancelled it.
std::optional<std::string> RunSaveFileDialog(HWND owner, const SaveFileDialogSettings& settings);

// The Chinese (PRC) locale, from which Windows makes the code page 936 text that ANSI programs ask for.
inline constexpr LCID kChineseLocale = 0x0804;

// Puts text on the clipboard as Unicode text, with locale when one is given (otherwise Windows takes the input
// language's), replacing what it held. False when the clipboard cannot be opened or take it.
bool PutTextOnClipboard(HWND owner, std::wstring_view text, std::optional<LCID> locale = std::nullopt);

} // namespace morvane::ui
