// The fatal-error box, and the program's operator new: when memory for any of its data cannot be had, on any
// thread, that thread shows the box and the process ends.
#include "ui/win32/fatal_error.h"

#include "mining/wide_text.h"
#include "ui/core/fatal_error_text.h"

#include <cstdlib>
#include <new>
#include <windows.h>

namespace morvane::ui {
namespace {

thread_local std::size_t t_lastFailedSize = 0;

void* Allocate(std::size_t bytes) {
    const std::size_t size = bytes == 0 ? 1 : bytes;
    for (;;) {
        if (void* memory = std::malloc(size); memory != nullptr) {
            return memory;
        }
        if (const std::new_handler handler = std::get_new_handler(); handler != nullptr) {
            handler();
            continue;
        }
        t_lastFailedSize = bytes;
        ReportFatalError(AllocationFailureMessage(bytes), 0);
    }
}

} // namespace

void ReportFatalError(const Text& message, int code) {
    const std::wstring text = WideFromText(FatalErrorText(message, code));
    MessageBoxW(nullptr, text.c_str(), L"错误", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    // _Exit leaves the exit routine out.
    std::_Exit(-1);
}

std::size_t LastFailedAllocationSize() {
    return t_lastFailedSize;
}

} // namespace morvane::ui

void* operator new(std::size_t bytes) {
    return morvane::ui::Allocate(bytes);
}

void* operator new[](std::size_t bytes) {
    return morvane::ui::Allocate(bytes);
}
