#pragma once

#include <filesystem>
#include <sqlite3.h>
#include <string>

namespace morvane::test {

// The UTF-8 spelling of a path, as the cache takes it on every platform.
std::string Utf8Path(const std::filesystem::path& path);

// A connection of the test's own to an SQLite file, beside the cache's, to look into the file or to hold it.
class SqliteFile {
public:
    explicit SqliteFile(const std::filesystem::path& path);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    // Runs sql; false (with the message in the test's output) when it fails.
    bool Execute(const std::string& sql);

    // The first column of the first row that sql answers, as text; "(error: ...)" when it fails.
    std::string Text(const std::string& sql);

private:
    sqlite3* m_db = nullptr;
};

} // namespace morvane::test
