#include "service/reply_cache.h"
#include "tests/service/sqlite_file.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

using test::SqliteFile;
using test::TempDir;
using test::Utf8Path;

std::string Key(int number) {
    return ReplyCacheKey("http://127.0.0.1:9", "area_id=0&word=w" + std::to_string(number) + "&ie=utf-8");
}

// About the size of a reply of a hundred words.
std::string Body(int number) {
    std::string body = R"({"success":"1","n":)" + std::to_string(number) + R"(,"words":")";
    body.append(1500, static_cast<char>('a' + number % 26));
    return body + R"("})";
}

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return 07777;
    }
    return info.st_mode & 07777;
}

// Sets the process's umask for the life of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : m_previous(umask(mask)) {}
    ~Umask() { umask(m_previous); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_previous;
};

TEST(ReplyCachePosixTest, makesItsFoldersAndFilesForTheUserAlone) {
    const TempDir dir;
    const std::filesystem::path path = dir / "made" / "by cache" / "replies.sqlite";
    {
        // With no mask at all, only the modes asked for protect the files.
        const Umask noMask(0);
        ReplyCache cache(ReplyCacheOptions{Utf8Path(path)});
        ASSERT_TRUE(cache.Usable());
        ASSERT_TRUE(cache.Store(Key(1), Body(1)));
        EXPECT_EQ(ModeOf(dir / "made"), 0700U);
        EXPECT_EQ(ModeOf(dir / "made" / "by cache"), 0700U);
        EXPECT_EQ(ModeOf(path), 0600U);
        // The write-ahead log and its shared memory hold replies too.
        EXPECT_EQ(ModeOf(path.string() + "-wal"), 0600U);
        EXPECT_EQ(ModeOf(path.string() + "-shm"), 0600U);
    }
    EXPECT_EQ(ModeOf(dir.Path()), 0700U); // the existing folder is left as it was made (mkdtemp)
}

TEST(ReplyCachePosixTest, leavesTheModesOfAnExistingFolderAndFile) {
    const TempDir dir;
    std::filesystem::create_directory(dir / "shared");
    ASSERT_EQ(chmod((dir / "shared").c_str(), 0750), 0);
    test::WriteFileBytes(dir / "shared" / "replies.sqlite", "");
    ASSERT_EQ(chmod((dir / "shared" / "replies.sqlite").c_str(), 0640), 0);
    ReplyCache cache(ReplyCacheOptions{Utf8Path(dir / "shared" / "replies.sqlite")});
    ASSERT_TRUE(cache.Usable());
    EXPECT_EQ(ModeOf(dir / "shared"), 0750U);
    EXPECT_EQ(ModeOf(dir / "shared" / "replies.sqlite"), 0640U);
}

struct PathCase {
    const char* name;
    const char* xdgCacheHome; // null: unset
    const char* home;         // null: unset
    const char* expected;     // null: empty (only when the user's own entry has no absolute folder)
};

class DefaultReplyCachePathTest : public testing::TestWithParam<PathCase> {};

// Sets or unsets an environment variable for the life of the object.
class Variable {
public:
    Variable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) { // NOLINT(concurrency-mt-unsafe): no other thread runs here
            m_old = old;
        }
        value != nullptr ? setenv(name, value, 1) : unsetenv(name); // NOLINT(concurrency-mt-unsafe)
    }
    ~Variable() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); } // NOLINT(concurrency-mt-unsafe)
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST_P(DefaultReplyCachePathTest, followsTheUsersCacheFolder) {
    const PathCase& c = GetParam();
    const Variable xdg("XDG_CACHE_HOME", c.xdgCacheHome);
    const Variable home("HOME", c.home);
    EXPECT_EQ(DefaultReplyCachePath(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, DefaultReplyCachePathTest,
    testing::Values(PathCase{"xdgCacheHome", "/x/cache", "/home/u", "/x/cache/morvane/recommendations.sqlite"},
                    PathCase{"home", nullptr, "/home/u", "/home/u/.cache/morvane/recommendations.sqlite"},
                    PathCase{"emptyXdgCacheHome", "", "/home/u", "/home/u/.cache/morvane/recommendations.sqlite"},
                    // Relative, so not to be used.
                    PathCase{"relativeXdgCacheHome", "cache", "/home/u",
                             "/home/u/.cache/morvane/recommendations.sqlite"}),
    test::CaseName());

// Reads one int from fd; false at the end of the pipe.
bool ReadNumber(int fd, int& number) {
    std::array<char, sizeof(int)> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    std::memcpy(&number, bytes.data(), sizeof number);
    return true;
}

// A process that stores new entries as fast as it can is killed at once in the middle of them: the file is sound
// and every entry whose Store had returned is there.
TEST(ReplyCachePosixTest, aProcessKilledInTheMiddleOfStoringLosesNothingStored) {
    constexpr int kBefore = 50;
    constexpr int kReportedBeforeKill = 400;
    constexpr int kBurst = 1'000'000; // never reached: the process is killed long before
    const TempDir dir;
    const std::filesystem::path path = dir / "replies.sqlite";
    {
        ReplyCache cache(ReplyCacheOptions{Utf8Path(path)});
        ASSERT_TRUE(cache.Usable());
        for (int i = 0; i < kBefore; ++i) {
            ASSERT_TRUE(cache.Store(Key(-1 - i), Body(i)));
        }
    } // closed before the fork: SQLite's connections must not cross one

    std::array<int, 2> pipeEnds{};
    ASSERT_EQ(pipe(pipeEnds.data()), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        ReplyCache cache(ReplyCacheOptions{Utf8Path(path)});
        for (int i = 0; cache.Usable() && i < kBurst; ++i) {
            if (cache.Store(Key(i), Body(i)) && write(pipeEnds[1], &i, sizeof i) != sizeof i) {
                break;
            }
        }
        _exit(3);
    }
    close(pipeEnds[1]);
    std::vector<int> reported;
    int number = 0;
    while (static_cast<int>(reported.size()) < kReportedBeforeKill && ReadNumber(pipeEnds[0], number)) {
        reported.push_back(number);
    }
    kill(child, SIGKILL);
    // What it wrote to the pipe before it died was stored before it died.
    while (ReadNumber(pipeEnds[0], number)) {
        reported.push_back(number);
    }
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_GE(reported.size(), static_cast<std::size_t>(kReportedBeforeKill));

    EXPECT_EQ(SqliteFile(path).Text("PRAGMA integrity_check"), "ok");
    const std::string rows = SqliteFile(path).Text("SELECT count(*) FROM replies");
    ReplyCache cache(ReplyCacheOptions{Utf8Path(path)});
    ASSERT_TRUE(cache.Usable());
    for (int i = 0; i < kBefore; ++i) {
        EXPECT_EQ(cache.Find(Key(-1 - i)), Body(i));
    }
    int missing = 0;
    for (const int stored : reported) {
        missing += cache.Find(Key(stored)) == Body(stored) ? 0 : 1;
    }
    EXPECT_EQ(missing, 0) << "of " << reported.size();
    EXPECT_GE(cache.Entries(), kBefore + reported.size());
    EXPECT_EQ(std::to_string(cache.Entries()), rows);
}

} // namespace
} // namespace morvane
