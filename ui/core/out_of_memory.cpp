/*
 * Replaces the program's global operator new and delete with an allocator over malloc and free, so
 * every failed allocation follows one path. Allocate asks the test injector, then malloc, then any
 * installed new handler, retrying until one succeeds. When none does, it notes the size for this
 * thread, shows the fatal box on the GUI thread, and otherwise throws std::bad_alloc. A terminate
 * handler catches a std::bad_alloc that escaped everywhere else.
 */
#include "ui/core/out_of_memory.h"

#include "ui/core/fatal_error.h"
#include "ui/core/fatal_error_text.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>

namespace morvane::ui {
namespace {

thread_local std::size_t t_lastFailedSize = 0;
std::atomic<AllocationFailureInjector> g_injector{nullptr};

void* Allocate(std::size_t bytes) {
    // A zero-byte request still gets its own non-null block; the injector sees the size the caller
    // asked for.
    const std::size_t size = bytes == 0 ? 1 : bytes;
    for (;;) {
        const AllocationFailureInjector injector = g_injector.load(std::memory_order_relaxed);
        if (injector == nullptr || !injector(bytes)) {
            if (void* memory = std::malloc(size); memory != nullptr) {
                return memory;
            }
        }
        // A new handler may free memory, so the loop tries again after it; only with no handler
        // does the failure go further.
        if (const std::new_handler handler = std::get_new_handler(); handler != nullptr) {
            handler();
            continue;
        }
        // Read later by HandOverAllocationFailure on this same thread, once the job has unwound.
        t_lastFailedSize = bytes;
        if (OnGuiThread()) {
            ReportFatalError(AllocationFailureMessage(bytes), 0);
        }
        throw std::bad_alloc();
    }
}

std::terminate_handler g_previousTerminate = nullptr;

// A std::bad_alloc that no one caught: thrown where no exception may pass (a toolkit built without exceptions, a
// noexcept frame) or at the top of a thread.
[[noreturn]] void OnTerminate() {
    // Rethrowing is the only way to learn the type of the exception that is ending the program.
    try {
        if (const std::exception_ptr current = std::current_exception(); current != nullptr) {
            std::rethrow_exception(current);
        }
    } catch (const std::bad_alloc&) {
        ReportFatalError(AllocationFailureMessage(), 0);
    } catch (...) { // NOLINT(bugprone-empty-catch): any other end is the usual one
    }
    // Whatever handler was there before still runs, and abort follows if it returns.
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

void HandOverAllocationFailure() {
    const std::size_t size = t_lastFailedSize;
    HandOverFatalError(size != 0 ? AllocationFailureMessage(size) : AllocationFailureMessage(), 0);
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
    // On the GUI thread the box is shown before any null could come back; elsewhere the nothrow
    // forms turn the exception into null.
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
