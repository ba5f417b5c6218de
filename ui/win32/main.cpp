// morvane.exe: the window program that mines long-tail keywords, as a native Win32 window.
#include "common/wide_string.h"
#include "mining/recommendations.h"
#include "ui/core/program.h"
#include "ui/win32/win32_toolkit.h"

#include <string>
#include <windows.h>

namespace {

// The program file's full path, however long.
std::wstring ProgramFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

int main() {
    morvane::ui::Win32Toolkit toolkit(GetModuleHandleW(nullptr));
    return morvane::ui::RunWindowProgram(toolkit, morvane::Utf8FromWide(ProgramFile()),
                                         morvane::RecommendationService(morvane::DefaultServiceBase()));
}
