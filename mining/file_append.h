#pragma once

#include "common/write_all.h"

#include <string>
#include <string_view>

namespace morvane {

class CancelToken;

// Creates path empty for the words of a file-output job: a regular file is cut to nothing, a missing one is made.
// Never waits for another program: a FIFO or device that is there is left alone (it holds nothing to empty, and
// opening it would wait for its reader, or end a reader that waits for the job's first words). False when the
// file cannot be made or emptied.
bool CreateEmptyFile(const std::string& path);

// Appends bytes (whole lines) to the end of the existing file path as one block, without creating the file and
// without any lock, so other programs may keep reading it and appending to it. A block that cannot be written whole
// leaves no part of itself behind, unless another program appended after that part before it could be removed:
// the file is never cut into what others wrote. A FIFO (or any file but a regular one) is written as a pipe, in
// pieces that end with a line, waiting for its reader, and stop ends every wait there: the open of a FIFO that
// nobody reads yet, and the writing to a reader that does not read; what went out is whole lines. write stands in
// for write(2) in tests. True when the whole block was written.
bool AppendToExistingFile(const std::string& path, std::string_view bytes, const WriteFunction& write = {},
                          CancelToken* stop = nullptr);

} // namespace morvane
