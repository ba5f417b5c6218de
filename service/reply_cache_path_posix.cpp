#include "service/reply_cache.h"
#include "service/reply_cache_path.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
std::string UserCacheFolder() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the service reads its environment and never changes it
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME"); // NOLINT(concurrency-mt-unsafe): as above
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache";
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::string(found->pw_dir) + "/.cache";
    }
    return {};
}

std::string SystemMessage(int error) {
    return std::generic_category().message(error);
}

bool MakeFolders(const std::string& folder, std::string& reason);

// Makes every missing folder above path, each 0700; true when they then exist.
bool MakeFoldersAbove(const std::string& path, std::string& reason) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 || MakeFolders(path.substr(0, slash), reason);
}

// Makes folder and every missing folder above it, each 0700; true when folder then exists.
bool MakeFolders(const std::string& folder, std::string& reason) {
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return true;
        }
        reason = folder + " is not a folder";
        return false;
    }
    if (!MakeFoldersAbove(folder, reason)) {
        return false;
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot make the folder " + folder + ": " + SystemMessage(errno);
        return false;
    }
    return true;
}

} // namespace

std::string DefaultReplyCachePath() {
    const std::string folder = UserCacheFolder();
    return folder.empty() ? std::string() : folder + "/morvane/recommendations.sqlite";
}

bool PrepareReplyCacheFile(const std::string& path, std::string& reason) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (!MakeFoldersAbove(folder, reason)) {
        return false;
    }
    // O_EXCL: a file that is there, whatever it holds, is not opened for writing here.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    if (errno == EEXIST) {
        return true;
    }
    reason = "cannot make " + path + ": " + SystemMessage(errno);
    return false;
}

} // namespace morvane
