#include "mining/file_append.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr std::string_view kBlock = "ab\r\ncd\r\n";

// What another program does: appends a line through a descriptor of its own.
void AppendAsAnotherProgram(const std::filesystem::path& path, std::string_view line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
}

class AppendToExistingFileTest : public testing::Test {
protected:
    AppendToExistingFileTest() { WriteFileBytes(path, "kept\r\n"); }

    TempDir dir;
    std::filesystem::path path = dir / "words.txt";
};

TEST_F(AppendToExistingFileTest, blockGoesAfterWhatTheFileHolds) {
    EXPECT_TRUE(AppendToExistingFile(path.string(), kBlock));
    EXPECT_EQ(ReadFileBytes(path), "kept\r\nab\r\ncd\r\n");
}

TEST_F(AppendToExistingFileTest, missingFileIsNotCreated) {
    EXPECT_FALSE(AppendToExistingFile((dir / "missing.txt").string(), kBlock));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));
}

// Cut short by a full disk or the file-size limit: whatever part went out is taken back.
TEST_F(AppendToExistingFileTest, blockCutShortLeavesNothingOfItself) {
    int calls = 0;
    const auto shortWrite = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (++calls > 1) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, std::min<std::size_t>(size, 3));
    };

    EXPECT_FALSE(AppendToExistingFile(path.string(), kBlock, shortWrite));
    EXPECT_EQ(ReadFileBytes(path), "kept\r\n");
}

// Another program appends a line just before the block goes out, and the block is then cut short: that line stays
// whole, and nothing of the block is left.
TEST_F(AppendToExistingFileTest, lineAppendedByAnotherProgramBeforeTheBlockStays) {
    int calls = 0;
    const auto raceThenShortWrite = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (++calls > 1) {
            errno = ENOSPC;
            return -1;
        }
        AppendAsAnotherProgram(path, "other\r\n");
        return ::write(fd, data, std::min<std::size_t>(size, 3));
    };

    EXPECT_FALSE(AppendToExistingFile(path.string(), kBlock, raceThenShortWrite));
    EXPECT_EQ(ReadFileBytes(path), "kept\r\nother\r\n");
}

// Another program appends a line right after the part of the block that went out: cutting the part back would cut
// that line, so both stay.
TEST_F(AppendToExistingFileTest, lineAppendedByAnotherProgramAfterAShortBlockStays) {
    int calls = 0;
    const auto shortWriteThenRace = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (++calls > 1) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t written = ::write(fd, data, std::min<std::size_t>(size, 3));
        AppendAsAnotherProgram(path, "other\r\n");
        return written;
    };

    EXPECT_FALSE(AppendToExistingFile(path.string(), kBlock, shortWriteThenRace));
    EXPECT_EQ(ReadFileBytes(path), "kept\r\nab\rother\r\n");
}

// The real file-size limit, in a child process of its own: the write stops at the limit (EFBIG, with SIGXFSZ
// ignored as the programs ignore it) and the part of the block that went out is taken back.
TEST_F(AppendToExistingFileTest, fileSizeLimitLeavesWholeLines) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{.rlim_cur = 10, .rlim_max = 10};
        const bool limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        ::_exit(limited && !AppendToExistingFile(path.string(), kBlock) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFileBytes(path), "kept\r\n");
}

// What Start makes of the chosen file, never waiting for another program.
struct CreateEmptyFileCase {
    const char* name;
    const char* before;    // "missing", "file" (holding a line), "fifo", "fifo with reader", "no folder"
    bool created;          // CreateEmptyFile's answer
    const char* fileAfter; // a regular file's bytes afterwards; nullptr when none is expected there

    friend void PrintTo(const CreateEmptyFileCase& c, std::ostream* out) { *out << c.name; }
};

class CreateEmptyFileTest : public testing::TestWithParam<CreateEmptyFileCase> {};

TEST_P(CreateEmptyFileTest, makesARegularFileEmptyAndLeavesAFifoAlone) {
    const CreateEmptyFileCase& c = GetParam();
    const TempDir dir;
    std::filesystem::path path = dir / "words.txt";
    const std::string before = c.before;
    int reader = -1;
    if (before == "file") {
        WriteFileBytes(path, "old\r\n");
    } else if (before.starts_with("fifo")) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        if (before == "fifo with reader") {
            reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
    } else if (before == "no folder") {
        path = dir / "missing" / "words.txt";
    }

    EXPECT_EQ(CreateEmptyFile(path.string()), c.created);

    if (c.fileAfter != nullptr) {
        EXPECT_EQ(ReadFileBytes(path), c.fileAfter);
    } else if (before.starts_with("fifo")) {
        struct stat status {};
        EXPECT_TRUE(::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode));
    } else {
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    if (reader >= 0) {
        // No writer came and went: the reader would have seen the end of its input before the job's first words.
        pollfd events{reader, POLLIN, 0};
        EXPECT_EQ(::poll(&events, 1, 0), 0) << events.revents;
        ::close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateEmptyFileTest,
                         testing::Values(CreateEmptyFileCase{"missingFileIsMade", "missing", true, ""},
                                         CreateEmptyFileCase{"fileIsEmptied", "file", true, ""},
                                         CreateEmptyFileCase{"fifoWithoutReaderDoesNotWait", "fifo", true, nullptr},
                                         CreateEmptyFileCase{"fifoWithReaderIsNotTouched", "fifo with reader", true,
                                                             nullptr},
                                         CreateEmptyFileCase{"missingFolderFails", "no folder", false, nullptr}),
                         test::CaseName());

} // namespace
} // namespace morvane
