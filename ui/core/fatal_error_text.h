#pragma once

#include "mining/text.h"

#include <cstddef>

namespace morvane::ui {

// The text of the fatal-error box (GBK, CR LF): "运行时出错!" and a blank line; then, for a non-zero code,
// "错误代码：" with the code and a blank line; then, for a non-empty message, "错误信息：" with the message and a
// line break.
Text FatalErrorText(const Text& message, int code);

// The message for n bytes of memory that could not be had: "分配 n 字节内存失败!" (GBK).
Text AllocationFailureMessage(std::size_t bytes);
// The message for memory that could not be had where the size is not known: "分配内存失败!" (GBK).
Text AllocationFailureMessage();

} // namespace morvane::ui
