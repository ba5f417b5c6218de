#include "ui/win32/shell_dialogs.h"

#include "common/wide_string.h"
#include "ui/win32/wide_text.h"

#include <algorithm>
#include <commdlg.h>
#include <cstring>
#include <vector>

namespace morvane::ui {

std::optional<std::string> RunSaveFileDialog(HWND owner, const SaveFileDialogSettings& settings) {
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
    dialog.hwndOwner = owner;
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

bool PutTextOnClipboard(HWND owner, std::wstring_view text, std::optional<LCID> locale) {
    if (OpenClipboard(owner) == FALSE) {
        return false;
    }
    EmptyClipboard();
    const auto give = [](UINT format, const void* data, std::size_t size, std::size_t zeros) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + zeros);
        if (memory == nullptr) {
            return false;
        }
        void* target = GlobalLock(memory);
        std::memcpy(target, data, size);
        GlobalUnlock(memory);
        if (SetClipboardData(format, memory) == nullptr) {
            GlobalFree(memory);
            return false;
        }
        return true;
    };
    // Unicode for every program; Windows makes the ANSI text of the locale's code page from it when an ANSI program
    // asks, so that no long text is converted here, holding the window.
    const bool copied = give(CF_UNICODETEXT, text.data(), text.size() * sizeof(wchar_t), sizeof(wchar_t));
    if (copied && locale) {
        give(CF_LOCALE, &*locale, sizeof *locale, 0);
    }
    CloseClipboard();
    return copied;
}

} // namespace morvane::ui
