#include "common/wide_string.h"
#include "mining/file_append.h"

#include <windows.h>

namespace morvane {

// FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end the file has at that moment, so a block
// never overwrites what another program appended meanwhile. Sharing read, write and delete denies no other opener.
// Paths are UTF-8 on the core's side, so that any name the file system takes can be spelt.
// One WriteFile per block: a regular file takes it whole unless the disk is full.
bool AppendToExistingFile(const std::string& path, std::string_view bytes, const WriteFunction& /*write*/,
                          CancelToken* /*stop*/) {
    const std::wstring widePath = WideFromUtf8(path);
    HANDLE file = CreateFileW(widePath.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool whole =
        bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
                          written == bytes.size());
    CloseHandle(file);
    return whole;
}

bool CreateEmptyFile(const std::string& path) {
    const std::wstring widePath = WideFromUtf8(path);
    // Exclusive only for this moment: nobody writes between the emptying and the close.
    HANDLE file =
        CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

} // namespace morvane
