// The output file on Windows: appending through FILE_APPEND_DATA while other programs hold the file open, and
// creating it empty.
#include "common/wide_string.h"
#include "mining/file_append.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <windows.h>

namespace morvane {
namespace {

class FileAppendWin32Test : public testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() /
                   (L"morvane-append-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(m_serial++));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A path with a name outside every ANSI code page but GBK's, spelt as the core spells paths (UTF-8).
    std::string PathOf(const std::wstring& name) const { return Utf8FromWide((m_folder / name).wstring()); }

    static std::string Contents(const std::string& path) {
        std::ifstream file(std::filesystem::path(WideFromUtf8(path)), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path m_folder;
    static inline int m_serial = 0;
};

TEST_F(FileAppendWin32Test, appendsWhileAnotherProgramHoldsTheFileOpen) {
    const std::string path = PathOf(L"词表-Привет.txt");
    ASSERT_TRUE(CreateEmptyFile(path));
    // Another program that reads and writes the file and lets others do the same.
    HANDLE other = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(AppendToExistingFile(path, "a\r\n"));
    DWORD written = 0;
    SetFilePointer(other, 0, nullptr, FILE_END);
    ASSERT_TRUE(WriteFile(other, "b\r\n", 3, &written, nullptr));
    // Our next block goes after theirs, never over it.
    EXPECT_TRUE(AppendToExistingFile(path, "\xca\xd6\xbb\xfa\r\n"));
    CloseHandle(other);
    EXPECT_EQ(Contents(path), "a\r\nb\r\n\xca\xd6\xbb\xfa\r\n");
}

TEST_F(FileAppendWin32Test, aMissingFileIsNotCreatedByAppending) {
    const std::string path = PathOf(L"missing.txt");
    EXPECT_FALSE(AppendToExistingFile(path, "a\r\n"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(WideFromUtf8(path))));
}

TEST_F(FileAppendWin32Test, createEmptyFileCutsAnExistingFile) {
    const std::string path = PathOf(L"words.txt");
    ASSERT_TRUE(CreateEmptyFile(path));
    ASSERT_TRUE(AppendToExistingFile(path, "old\r\n"));
    ASSERT_TRUE(CreateEmptyFile(path));
    EXPECT_EQ(Contents(path), "");
}

TEST_F(FileAppendWin32Test, aFileHeldWithoutSharingIsLeftAlone) {
    const std::string path = PathOf(L"held.txt");
    ASSERT_TRUE(CreateEmptyFile(path));
    ASSERT_TRUE(AppendToExistingFile(path, "kept\r\n"));
    HANDLE holder = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(CreateEmptyFile(path));
    EXPECT_FALSE(AppendToExistingFile(path, "lost\r\n"));
    CloseHandle(holder);
    EXPECT_EQ(Contents(path), "kept\r\n");
}

} // namespace
} // namespace morvane
