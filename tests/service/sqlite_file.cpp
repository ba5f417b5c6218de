/*
 * Gives tests their own SQLite connection beside the cache's. Paths are passed as UTF-8, and the
 * file is opened read-write and created when absent. Statements run with any failure reported as a
 * non-fatal test failure or returned as an "(error: ...)" string.
 */
#include "tests/service/sqlite_file.h"

#include <gtest/gtest.h>

namespace morvane::test {

std::string Utf8Path(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    // path::u8string yields char8_t, which std::string can't take directly, so the bytes are
    // copied over one by one.
    return {utf8.begin(), utf8.end()};
}

SqliteFile::SqliteFile(const std::filesystem::path& path) {
    if (sqlite3_open_v2(Utf8Path(path).c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << Utf8Path(path) << ": " << sqlite3_errmsg(m_db);
    }
    // Statements wait up to 5 s for a lock held by the other connection instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 5000);
}

SqliteFile::~SqliteFile() {
    sqlite3_close_v2(m_db);
}

bool SqliteFile::Execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "?");
        sqlite3_free(error);
        return false;
    }
    return true;
}

std::string SqliteFile::Text(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        return std::string("(error: ") + sqlite3_errmsg(m_db) + ")";
    }
    std::string text;
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        const unsigned char* column = sqlite3_column_text(statement, 0);
        // A NULL value gives an empty string, as does a query that returns no rows.
        text = column != nullptr ? reinterpret_cast<const char*>(column) : "";
    } else if (result != SQLITE_DONE) {
        text = std::string("(error: ") + sqlite3_errmsg(m_db) + ")";
    }
    sqlite3_finalize(statement);
    return text;
}

} // namespace morvane::test
