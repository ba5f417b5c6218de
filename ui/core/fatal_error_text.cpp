/*
 * Builds the fatal-error box's GBK text and the out-of-memory messages by appending fixed pieces,
 * with CR LF line ends.
 */
#include "ui/core/fatal_error_text.h"

#include <string>

namespace morvane::ui {

Text FatalErrorText(const Text& message, int code) {
    Text text = "\xd4\xcb\xd0\xd0\xca\xb1\xb3\xf6\xb4\xed!\r\n\r\n"; // 运行时出错!
    // A zero code leaves out the code lines, so FatalErrorText("", 0) is the heading and its blank
    // line only.
    if (code != 0) {
        text += "\xb4\xed\xce\xf3\xb4\xfa\xc2\xeb\xa3\xba"; // 错误代码：
        text += std::to_string(code);
        text += "\r\n\r\n";
    }
    if (!message.empty()) {
        text += "\xb4\xed\xce\xf3\xd0\xc5\xcf\xa2\xa3\xba"; // 错误信息：
        text += message;
        text += "\r\n";
    }
    return text;
}

Text AllocationFailureMessage(std::size_t bytes) {
    Text text = "\xb7\xd6\xc5\xe4 "; // 分配
    text += std::to_string(bytes);
    text += " \xd7\xd6\xbd\xda\xc4\xda\xb4\xe6\xca\xa7\xb0\xdc!"; // 字节内存失败!
    return text;
}

Text AllocationFailureMessage() {
    return "\xb7\xd6\xc5\xe4\xc4\xda\xb4\xe6\xca\xa7\xb0\xdc!"; // 分配内存失败!
}

} // namespace morvane::ui
