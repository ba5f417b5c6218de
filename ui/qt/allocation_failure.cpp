// The program's operator new: when memory for any of its data cannot be had, the GUI thread reports it with the
// fatal-error box at once; another thread notes the size and throws std::bad_alloc, so that the job it runs is
// unwound and handed to the window, which then shows the same box.
//
// Qt allocates its own data with malloc and throws std::bad_alloc (qBadAlloc) where that fails. Qt's libraries
// are built without exception support, so the exception cannot be caught around the control operation it came
// from: it ends in std::terminate, which here shows the same box, without a size, which nobody knows there.
#include "ui/qt/allocation_failure.h"

#include "ui/qt/fatal_error.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>

namespace morvane::ui {
namespace {

thread_local std::size_t t_lastFailedSize = 0;
std::atomic<AllocationFailureInjector> g_injector{nullptr};

void* Allocate(std::size_t bytes) {
    const std::size_t size = bytes == 0 ? 1 : bytes;
    for (;;) {
        const AllocationFailureInjector injector = g_injector.load(std::memory_order_relaxed);
        if (injector == nullptr || !injector(bytes)) {
            if (void* memory = std::malloc(size); memory != nullptr) {
                return memory;
            }
        }
        if (const std::new_handler handler = std::get_new_handler(); handler != nullptr) {
            handler();
            continue;
        }
        t_lastFailedSize = bytes;
        if (OnGuiThread()) {
            ReportFatalError(AllocationFailureMessage(bytes), 0);
        }
        throw std::bad_alloc();
    }
}

std::terminate_handler g_previousTerminate = nullptr;

[[noreturn]] void OnTerminate() {
    try {
        if (const std::exception_ptr current = std::current_exception(); current != nullptr) {
            std::rethrow_exception(current);
        }
    } catch (const std::bad_alloc&) {
        ReportFatalError(AllocationFailureMessage(), 0);
    } catch (...) { // NOLINT(bugprone-empty-catch): any other end is the usual one
    }
    if (g_previousTerminate != nullptr) {
        g_previousTerminate();
    }
    std::abort();
}

// Installed before main runs, in every program that has this operator new.
[[maybe_unused]] const bool g_terminateInstalled = [] {
    g_previousTerminate = std::set_terminate(OnTerminate);
    return true;
}();

} // namespace

std::size_t LastFailedAllocationSize() {
    return t_lastFailedSize;
}

void SetAllocationFailureInjector(AllocationFailureInjector injector) {
    g_injector.store(injector);
}

} // namespace morvane::ui

void* operator new(std::size_t bytes) {
    return morvane::ui::Allocate(bytes);
}

void* operator new[](std::size_t bytes) {
    return morvane::ui::Allocate(bytes);
}

void* operator new(std::size_t bytes, const std::nothrow_t& /*unused*/) noexcept {
    try {
        return morvane::ui::Allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t bytes, const std::nothrow_t& /*unused*/) noexcept {
    try {
        return morvane::ui::Allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*bytes*/) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t /*bytes*/) noexcept {
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t& /*unused*/) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t& /*unused*/) noexcept {
    std::free(memory);
}
