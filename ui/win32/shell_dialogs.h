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

// Puts text on the clipboard as Unicode text with the Chinese (PRC) locale, replacing what it held; nothing when the
// clipboard cannot be opened.
void PutTextOnClipboard(HWND owner, std::wstring_view text);

} // namespace morvane::ui
