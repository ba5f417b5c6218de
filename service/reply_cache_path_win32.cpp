#include "common/wide_string.h"
#include "service/reply_cache.h"
#include "service/reply_cache_path.h"

#include <string>
#include <windows.h>

namespace morvane {
namespace {

// The value of an environment variable through the wide API; empty when it is not set.
std::wstring WideVariable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size) {
        return {};
    }
    value.resize(length);
    return value;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool MakeFolders(const std::wstring& folder, std::string& reason);

// Makes every missing folder above path; true when they then exist. A drive ("C:") or a share's root is not made
// here; the first real folder under it is.
bool MakeFoldersAbove(const std::wstring& path, std::string& reason) {
    std::size_t cut = path.size();
    while (cut > 0 && !IsSeparator(path[cut - 1])) {
        --cut;
    }
    return cut <= 1 || path[cut - 2] == L':' || IsSeparator(path[cut - 2]) ||
           MakeFolders(path.substr(0, cut - 1), reason);
}

// Makes folder and every missing folder above it; true when folder then exists.
bool MakeFolders(const std::wstring& folder, std::string& reason) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return true;
        }
        reason = Utf8FromWide(folder) + " is not a folder";
        return false;
    }
    if (!MakeFoldersAbove(folder, reason)) {
        return false;
    }
    if (CreateDirectoryW(folder.c_str(), nullptr) == 0) {
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            reason = "cannot make the folder " + Utf8FromWide(folder) + " (error " + std::to_string(error) + ")";
            return false;
        }
    }
    return true;
}

} // namespace

std::string DefaultReplyCachePath() {
    const std::wstring local = WideVariable(L"LOCALAPPDATA");
    if (local.empty()) {
        return {};
    }
    return Utf8FromWide(local) + "\\Morvane\\recommendations.sqlite";
}

// Windows has no modes to set: a folder under the user's profile is the user's own.
bool PrepareReplyCacheFile(const std::string& path, std::string& reason) {
    const std::wstring wide = WideFromUtf8(path);
    std::wstring folder = wide;
    while (!folder.empty() && IsSeparator(folder.back())) {
        folder.pop_back();
    }
    if (!MakeFoldersAbove(folder, reason)) {
        return false;
    }
    // CREATE_NEW: a file that is there, whatever it holds, is not opened for writing here.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
        return true; // there already (a folder answers access denied): what it holds, SQLite tells
    }
    reason = "cannot make " + path + " (error " + std::to_string(error) + ")";
    return false;
}

} // namespace morvane
