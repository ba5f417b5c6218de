#pragma once

#include <cstddef>

// The program's operator new, the one out-of-memory policy of the window whatever its toolkit: memory that cannot be
// had is the program's fatal error, "分配 n 字节内存失败!" in the fatal-error box (ReportFatalError), and the process
// ends with exit status 255 once OK is pressed. The GUI thread shows the box at once. Any other thread notes the
// size and throws std::bad_alloc, so that the job it runs is unwound (no lock held, no file open) and its worker
// hands the failure over (HandOverAllocationFailure); the GUI thread shows it. A std::bad_alloc that ends the
// program anywhere else (one thrown inside a library, where the size is not known) shows "分配内存失败!".
namespace morvane::ui {

// On a job's thread, once the job has unwound: hands the failure over to the GUI thread, with the size of the last
// allocation of the program's operator new that failed on this thread, or without a size when none did (the memory
// of a library's own allocation ran out), and returns.
void HandOverAllocationFailure();

// For tests: a function asked before every allocation of the program's operator new, which fails the allocation
// when it returns true. Null (the default) fails none. Must not allocate.
using AllocationFailureInjector = bool (*)(std::size_t bytes);
void SetAllocationFailureInjector(AllocationFailureInjector injector);

} // namespace morvane::ui
