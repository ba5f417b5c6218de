#include "service/log_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

namespace morvane {
namespace {

// A file takes the lines byte for byte (UTF-8, LF, no C runtime translation) in order, the messages among them.
TEST(LogWriterWin32Test, aFileGetsEveryLineAsQueued) {
    const test::TempDir dir;
    const std::filesystem::path path = dir / "log.txt";
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    {
        LogWriter log(fd, "p: ");
        log.Message("serving 手机");
        log.Append("one\ntwo\n");
        log.Message("stopping");
        log.Stop();
        EXPECT_EQ(log.DroppedLines(), 0U);
    }
    _close(fd);
    EXPECT_EQ(test::ReadFileBytes(path), "p: serving 手机\none\ntwo\np: stopping\n");
}

// A pipe whose reader is gone refuses the lines: they are dropped and counted, and nothing blocks.
TEST(LogWriterWin32Test, aPipeWithoutReaderDropsAndCountsTheLines) {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    ASSERT_NE(CreatePipe(&reader, &writer, nullptr, 0), 0);
    CloseHandle(reader);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writer), _O_WRONLY);
    ASSERT_GE(fd, 0);
    {
        LogWriter log(fd, "p: ");
        log.Append("one\ntwo\nthree\n");
        log.Stop();
        EXPECT_EQ(log.DroppedLines(), 3U);
    }
    _close(fd);
}

// A pipe whose reader reads nothing holds up the stop for its grace only: the write it blocks is cancelled, and
// the lines left are dropped and counted.
TEST(LogWriterWin32Test, aPipeNobodyReadsHoldsUpTheStopOnlyForItsGrace) {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    ASSERT_NE(CreatePipe(&reader, &writer, nullptr, 4096), 0);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writer), _O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string line = std::string(99, 'x') + "\n";
    {
        LogWriter log(fd, "p: ");
        for (int i = 0; i < 1000; ++i) {
            log.Append(line);
        }
        log.Stop(std::chrono::milliseconds(50));
        EXPECT_GT(log.DroppedLines(), 0U);
    }
    _close(fd);
    CloseHandle(reader);
}

// No stream at all: every line is dropped and counted from the start.
TEST(LogWriterWin32Test, noStreamDropsEverything) {
    LogWriter log(-1, "p: ");
    log.Append("one\ntwo\n");
    log.Stop();
    EXPECT_EQ(log.DroppedLines(), 2U);
}

} // namespace
} // namespace morvane
