#include "service/reply_cache.h"

#include "service/reply_cache_path.h"
#include "service/upstream_request.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

// Marks a file as this cache's own ("MRVC"): a database of any other program is never written to.
constexpr int kApplicationId = 0x4D525643;
constexpr int kSchemaVersion = 1;
constexpr std::chrono::milliseconds kWriteWait{1000};
// Idle read connections kept for the next Find (each holds up to 16 MiB of pages); more are opened while more
// threads ask at once, and closed after.
constexpr std::size_t kIdleReadersKept = 8;

constexpr const char* kCreateTable = "CREATE TABLE IF NOT EXISTS replies ("
                                     "  key TEXT PRIMARY KEY NOT NULL," // the forwarded request, see ReplyCacheKey
                                     "  body BLOB NOT NULL,"            // the reply's bytes as they came
                                     "  came INTEGER NOT NULL"          // when, in seconds since 1970 (UTC)
                                     ")";
// count(*) would read the whole key index (half a second for a million entries): the number is kept beside the
// table instead, by triggers, so that it stays right whoever adds or removes an entry.
constexpr const char* kCreateCount =
    "CREATE TABLE IF NOT EXISTS entry_count (n INTEGER NOT NULL);"
    "INSERT INTO entry_count SELECT count(*) FROM replies WHERE NOT EXISTS (SELECT 1 FROM entry_count);"
    "CREATE TRIGGER IF NOT EXISTS replies_added AFTER INSERT ON replies BEGIN UPDATE entry_count SET n = n + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS replies_removed AFTER DELETE ON replies BEGIN UPDATE entry_count SET n = n - 1; END";
constexpr const char* kFind = "SELECT body FROM replies WHERE key = ?1 AND came > ?2";
constexpr const char* kCount = "SELECT n FROM entry_count";
constexpr const char* kStore = "INSERT INTO replies (key, body, came) VALUES (?1, ?2, ?3) "
                               "ON CONFLICT (key) DO UPDATE SET body = excluded.body, came = excluded.came";

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Resets a statement when a use of it ends, whatever the way out, so that it holds no read transaction open.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : m_statement(statement) {}
    ~StatementUse() {
        if (m_statement != nullptr) {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* m_statement;
};

// A connection of its own for one thread at a time: SQLite's own mutexes are then not needed.
Connection Open(const std::string& path, std::string& reason, int mode = SQLITE_OPEN_READWRITE) {
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &db, mode | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection connection(db);
    if (result != SQLITE_OK) {
        reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(kWriteWait.count()));
    return connection;
}

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        return nullptr;
    }
    return Statement(statement);
}

bool Execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The single integer that sql answers, or nullopt.
std::optional<std::int64_t> QueryNumber(sqlite3* db, const char* sql) {
    const Statement statement = Prepare(db, sql);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
        return std::nullopt;
    }
    return sqlite3_column_int64(statement.get(), 0);
}

// The single text that sql answers, or empty.
std::string QueryText(sqlite3* db, const char* sql) {
    const Statement statement = Prepare(db, sql);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
        return {};
    }
    const unsigned char* text = sqlite3_column_text(statement.get(), 0);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// A pointer SQLite takes for bytes even when there are none (a null one would be bound as NULL).
const char* BytesOf(std::string_view text) {
    return text.empty() ? "" : text.data();
}

} // namespace

struct ReplyCache::Impl {
    struct Reader {
        Connection db;
        Statement find;
        Statement count;
    };

    ReplyCacheOptions options;
    bool usable = false;

    // One Store of this object at a time on the write connection: the turn is taken under writeMutex and waited
    // for on writeFree, so that the wait can end at a deadline.
    std::mutex writeMutex;
    std::condition_variable writeFree;
    bool writing = false;
    Connection writer;
    Statement store;

    std::mutex readersMutex; // held only to take or give back an idle reader, never while one is used
    std::vector<std::unique_ptr<Reader>> idleReaders;

    explicit Impl(ReplyCacheOptions given) : options(std::move(given)) {}

    // Opens the file for writing, checks that it is this cache's or new, and makes it this cache's: write-ahead
    // log, the table, the mark. The reason in one line when it cannot be used.
    bool OpenWriter(std::string& reason);
    std::unique_ptr<Reader> TakeReader();
    void GiveBack(std::unique_ptr<Reader> reader);
};

bool ReplyCache::Impl::OpenWriter(std::string& reason) {
    if (options.path.empty()) {
        reason = "no file is named";
        return false;
    }
    if (!PrepareReplyCacheFile(options.path, reason)) {
        return false;
    }
    // Read through a connection that cannot write until the file is known to be new or this cache's: a file of
    // anything else, another program's database among them, is left exactly as it is (not even its log is
    // written back into it).
    std::optional<std::int64_t> tables;
    std::optional<std::int64_t> mark;
    {
        const Connection look = Open(options.path, reason, SQLITE_OPEN_READONLY);
        if (!look) {
            return false;
        }
        tables = QueryNumber(look.get(), "SELECT count(*) FROM sqlite_schema");
        if (!tables) {
            const int code = sqlite3_errcode(look.get());
            reason = (code & 0xff) == SQLITE_NOTADB ? "it is not a database" : sqlite3_errmsg(look.get());
            return false;
        }
        mark = QueryNumber(look.get(), "PRAGMA application_id");
        if (!mark) {
            reason = sqlite3_errmsg(look.get());
            return false;
        }
    }
    if (*mark != kApplicationId && !(*mark == 0 && *tables == 0)) {
        reason = "it is a database of another program";
        return false;
    }
    writer = Open(options.path, reason);
    if (!writer) {
        return false;
    }
    if (*mark != kApplicationId) {
        // A reply of a hundred words is about 2 KiB: in SQLite's usual 4 KiB pages only one fits, and half of each
        // page is left empty; 8 KiB pages hold three.
        Execute(writer.get(), "PRAGMA page_size = 8192");
    }
    // WAL: readers never wait for a writer, and a process killed at any moment leaves a sound file.
    // synchronous=NORMAL loses at most the last entries on a power cut, never the file.
    if (QueryText(writer.get(), "PRAGMA journal_mode = WAL") != "wal") {
        reason = std::string("cannot keep a write-ahead log: ") + sqlite3_errmsg(writer.get());
        return false;
    }
    Execute(writer.get(), "PRAGMA synchronous = NORMAL");
    // The log is written back into the file every thousand pages; this keeps it from staying large after a burst.
    Execute(writer.get(), "PRAGMA journal_size_limit = 4194304");
    if (*mark != kApplicationId) {
        const std::string init = std::string("BEGIN IMMEDIATE; ") + kCreateTable + "; " + kCreateCount +
                                 "; PRAGMA application_id = " + std::to_string(kApplicationId) +
                                 "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + "; COMMIT";
        if (!Execute(writer.get(), init.c_str())) {
            reason = sqlite3_errmsg(writer.get());
            Execute(writer.get(), "ROLLBACK");
            return false;
        }
    }
    store = Prepare(writer.get(), kStore);
    if (!store) {
        reason = sqlite3_errmsg(writer.get());
        return false;
    }
    return true;
}

std::unique_ptr<ReplyCache::Impl::Reader> ReplyCache::Impl::TakeReader() {
    {
        const std::lock_guard lock(readersMutex);
        if (!idleReaders.empty()) {
            std::unique_ptr<Reader> reader = std::move(idleReaders.back());
            idleReaders.pop_back();
            return reader;
        }
    }
    std::string ignored;
    auto reader = std::make_unique<Reader>();
    reader->db = Open(options.path, ignored);
    if (!reader->db) {
        return nullptr;
    }
    Execute(reader->db.get(), "PRAGMA query_only = 1");
    // Each Find reads about two pages of 8 KiB that SQLite's usual 2 MB per connection soon drops: with 16 MiB, the
    // pages of a thousand replies that clients keep asking for stay at hand, and a Find costs half as much.
    Execute(reader->db.get(), "PRAGMA cache_size = -16384");
    reader->find = Prepare(reader->db.get(), kFind);
    reader->count = Prepare(reader->db.get(), kCount);
    if (!reader->find) {
        return nullptr;
    }
    return reader;
}

void ReplyCache::Impl::GiveBack(std::unique_ptr<Reader> reader) {
    const std::lock_guard lock(readersMutex);
    if (idleReaders.size() < kIdleReadersKept) {
        idleReaders.push_back(std::move(reader));
    }
}

ReplyCache::ReplyCache(ReplyCacheOptions options) : m_impl(std::make_unique<Impl>(std::move(options))) {
    std::string reason;
    m_impl->usable = m_impl->OpenWriter(reason);
    if (!m_impl->usable) {
        m_impl->store.reset();
        m_impl->writer.reset();
        if (m_impl->options.say) {
            m_impl->options.say("cannot use the cache file " + m_impl->options.path + ": " + reason +
                                "; replies are not kept");
        }
    }
}

ReplyCache::~ReplyCache() = default;

bool ReplyCache::Usable() const {
    return m_impl->usable;
}

std::optional<std::string> ReplyCache::Find(std::string_view key) {
    if (!m_impl->usable) {
        return std::nullopt;
    }
    std::unique_ptr<Impl::Reader> reader = m_impl->TakeReader();
    if (!reader) {
        return std::nullopt;
    }
    const std::int64_t oldest = NowSeconds() - std::max<std::int64_t>(m_impl->options.maxAge.count(), 0);
    std::optional<std::string> body;
    {
        sqlite3_stmt* find = reader->find.get();
        const StatementUse use(find);
        sqlite3_bind_text(find, 1, BytesOf(key), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_int64(find, 2, oldest);
        if (sqlite3_step(find) == SQLITE_ROW) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(find, 0));
            const int size = sqlite3_column_bytes(find, 0);
            body.emplace(bytes != nullptr ? bytes : "", static_cast<std::size_t>(std::max(size, 0)));
        }
    }
    m_impl->GiveBack(std::move(reader));
    return body;
}

bool ReplyCache::Store(std::string_view key, std::string_view body) {
    if (!m_impl->usable || key.size() > INT32_MAX || body.size() > INT32_MAX) {
        return false;
    }
    // One second in all, the wait for another Store of this process included.
    const auto deadline = std::chrono::steady_clock::now() + kWriteWait;
    {
        std::unique_lock lock(m_impl->writeMutex);
        if (!m_impl->writeFree.wait_until(lock, deadline, [this] { return !m_impl->writing; })) {
            return false;
        }
        m_impl->writing = true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    sqlite3_busy_timeout(m_impl->writer.get(), static_cast<int>(std::max<std::int64_t>(left.count(), 1)));
    bool stored = false;
    {
        sqlite3_stmt* store = m_impl->store.get();
        const StatementUse use(store);
        sqlite3_bind_text(store, 1, BytesOf(key), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_blob(store, 2, BytesOf(body), static_cast<int>(body.size()), SQLITE_STATIC);
        sqlite3_bind_int64(store, 3, NowSeconds());
        stored = sqlite3_step(store) == SQLITE_DONE;
    }
    {
        const std::lock_guard lock(m_impl->writeMutex);
        m_impl->writing = false;
    }
    m_impl->writeFree.notify_one();
    return stored;
}

std::size_t ReplyCache::Entries() {
    if (!m_impl->usable) {
        return 0;
    }
    std::unique_ptr<Impl::Reader> reader = m_impl->TakeReader();
    if (!reader) {
        return 0;
    }
    std::size_t entries = 0;
    {
        sqlite3_stmt* count = reader->count.get();
        const StatementUse use(count);
        if (count != nullptr && sqlite3_step(count) == SQLITE_ROW) {
            entries = static_cast<std::size_t>(std::max<sqlite3_int64>(sqlite3_column_int64(count, 0), 0));
        }
    }
    m_impl->GiveBack(std::move(reader));
    return entries;
}

std::string ReplyCacheKey(std::string_view upstreamBase, std::string_view query) {
    return ForwardedUrl(upstreamBase, query);
}

} // namespace morvane
