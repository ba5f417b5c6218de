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

void PutTextOnClipboard(HWND owner, std::wstring_view text) {
    if (OpenClipboard(owner) == FALSE) {
        return;
    }
    EmptyClipboard();
    const auto put = [](UINT format, const void* data, std::size_t size, std::size_t zeros) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + zeros);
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
    put(CF_UNICODETEXT, text.data(), text.size() * sizeof(wchar_t), sizeof(wchar_t));
    const LCID chinese = 0x0804;
    put(CF_LOCALE, &chinese, sizeof chinese, 0);
    CloseClipboard();
}

} // namespace morvane::ui
