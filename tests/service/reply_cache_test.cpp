/*
 * Tests ReplyCache, which keeps upstream replies in a SQLite file keyed by the forwarded address
 * and offers Usable, Store, Find and Entries. Each test opens a cache over a path in a fresh
 * temporary folder through Opened, which gathers every line the cache says. Some tests reach into
 * the same file through SqliteFile to age rows, hold a lock, delete, insert or count behind the
 * cache's back. The cases cover reopening, replacement, the maximum age, refusing files that are
 * not the cache's own, lock contention, several caches on one file, and many threads at once.
 */
#include "service/reply_cache.h"
#include "tests/service/sqlite_file.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using test::SqliteFile;
using test::TempDir;
using test::Utf8Path;

constexpr std::string_view kBase = "http://127.0.0.1:9";

// Area 0 and utf-8 are fixed, so keys in these tests differ only by word.
std::string Key(std::string_view word) {
    return ReplyCacheKey(kBase, std::string("area_id=0&word=") + std::string(word) + "&ie=utf-8");
}

// A reply as the upstream sends it, with bytes that are not text among them.
std::string Body(int number) {
    // The NUL is pushed separately because inside a string literal it would end the std::string
    // built from it; the body thus checks that Store and Find keep every byte.
    std::string body = R"({"success":"1","data":{"n":)" + std::to_string(number) + ",\"w\":\"\xd6\xd0";
    body.push_back('\0');
    return body + "\"}}";
}

// Lowercase hex of each byte, high half first: a byte 0xd6 gives "d6". Used to write a body as a
// SQLite blob literal x'...'.
std::string Hex(std::string_view bytes) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += kHex[static_cast<unsigned char>(c) >> 4U];
        hex += kHex[static_cast<unsigned char>(c) & 0x0FU];
    }
    return hex;
}

// A cache over path whose complaints are collected.
struct Opened {
    // Declared before cache so it is constructed first; the cache's constructor may already call
    // the callback that appends here.
    std::vector<std::string> said;
    ReplyCache cache;

    explicit Opened(const std::filesystem::path& path, std::chrono::seconds maxAge = std::chrono::hours(24 * 30))
        : cache(ReplyCacheOptions{Utf8Path(path), maxAge, [this](std::string_view line) { said.emplace_back(line); }}) {
    }
};

TEST(ReplyCacheKeyTest, isTheForwardedAddress) {
    EXPECT_EQ(ReplyCacheKey("https://127.0.0.1:8443", "area_id=3&word=%E4%B8%AD&ie=gbk"),
              "https://127.0.0.1:8443/recomword/recomWordCache_findRecomWord.htm?area_id=3&word=%E4%B8%AD&ie=gbk");
}

TEST(ReplyCacheTest, storedRepliesAreFoundAfterReopening) {
    const TempDir dir;
    // A folder that is not there yet, named with a space and Chinese, as a user's profile may be.
    const std::filesystem::path path = dir.Path() / std::filesystem::path(u8"缓存 folder") / "replies.sqlite";
    {
        Opened opened(path);
        ASSERT_TRUE(opened.cache.Usable());
        EXPECT_TRUE(opened.said.empty());
        EXPECT_TRUE(opened.cache.Store(Key("a"), Body(1)));
        EXPECT_TRUE(opened.cache.Store(Key("b"), Body(2)));
        // An empty body is stored too, so that Find can tell an empty reply (empty string) from no
        // entry (nullopt).
        EXPECT_TRUE(opened.cache.Store(Key("empty"), ""));
        EXPECT_EQ(opened.cache.Find(Key("a")), Body(1));
    }
    Opened again(path);
    ASSERT_TRUE(again.cache.Usable());
    EXPECT_EQ(again.cache.Find(Key("a")), Body(1));
    EXPECT_EQ(again.cache.Find(Key("b")), Body(2));
    EXPECT_EQ(again.cache.Find(Key("empty")), std::string());
    EXPECT_EQ(again.cache.Find(Key("c")), std::nullopt);
    // The area and the encoding are part of the key.
    EXPECT_EQ(again.cache.Find(ReplyCacheKey(kBase, "area_id=1&word=a&ie=utf-8")), std::nullopt);
    // Three entries: a, b and the empty one; the lookups of c and area 1 added nothing.
    EXPECT_EQ(again.cache.Entries(), 3U);
}

TEST(ReplyCacheTest, storeReplacesTheEntryOfItsKey) {
    const TempDir dir;
    Opened opened(dir / "replies.sqlite");
    ASSERT_TRUE(opened.cache.Store(Key("a"), Body(1)));
    ASSERT_TRUE(opened.cache.Store(Key("a"), Body(2)));
    EXPECT_EQ(opened.cache.Find(Key("a")), Body(2));
    // One entry after two Stores of one key: the second replaced the row rather than adding one.
    EXPECT_EQ(opened.cache.Entries(), 1U);
}

struct AgeCase {
    const char* name;
    std::int64_t storedAgo; // seconds
    std::chrono::seconds maxAge;
    bool served;
};

class ReplyCacheAgeTest : public testing::TestWithParam<AgeCase> {};

TEST_P(ReplyCacheAgeTest, servesOnlyEntriesYoungerThanTheMaximumAge) {
    const AgeCase& c = GetParam();
    const TempDir dir;
    const std::filesystem::path path = dir / "replies.sqlite";
    {
        Opened writer(path);
        ASSERT_TRUE(writer.cache.Store(Key("a"), Body(1)));
    }
    // The writer above is closed first; then every row's came is moved back by storedAgo seconds,
    // making the entry look that old.
    SqliteFile(path).Execute("UPDATE replies SET came = came - " + std::to_string(c.storedAgo));
    Opened opened(path, c.maxAge);
    EXPECT_EQ(opened.cache.Find(Key("a")).has_value(), c.served);
    // Kept in the file all the same, until a fresh reply replaces it.
    EXPECT_EQ(opened.cache.Entries(), 1U);
    ASSERT_TRUE(opened.cache.Store(Key("a"), Body(2)));
    // With a maximum of zero even a reply stored this instant is not served, so only positive
    // maximums expect to read Body(2) back.
    if (c.maxAge.count() > 0) {
        EXPECT_EQ(opened.cache.Find(Key("a")), Body(2));
    }
}

constexpr std::int64_t kDay = 86'400;
// The default cases sit one day on either side of kDefaultCacheDays; for example
// aDayPastTheDefault is (kDefaultCacheDays + 1) * 86,400 seconds old against a limit of
// kDefaultCacheDays * 86,400.
INSTANTIATE_TEST_SUITE_P(Ages, ReplyCacheAgeTest,
                         testing::Values(AgeCase{"justStored", 0, std::chrono::seconds(kDefaultCacheDays* kDay), true},
                                         AgeCase{"aDayShortOfTheDefault", (kDefaultCacheDays - 1) * kDay,
                                                 std::chrono::seconds(kDefaultCacheDays* kDay), true},
                                         AgeCase{"aDayPastTheDefault", (kDefaultCacheDays + 1) * kDay,
                                                 std::chrono::seconds(kDefaultCacheDays* kDay), false},
                                         AgeCase{"pastAShorterMaximum", 2 * kDay, std::chrono::seconds(kDay), false},
                                         AgeCase{"withinALongerMaximum", 40 * kDay, std::chrono::seconds(365 * kDay),
                                                 true},
                                         AgeCase{"maximumOfZero", 0, std::chrono::seconds(0), false}),
                         test::CaseName());

// What sits at the cache's path before it is opened.
struct UnusableCase {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path& dir)> make; // returns the cache's path
};

class ReplyCacheUnusableTest : public testing::TestWithParam<UnusableCase> {};

TEST_P(ReplyCacheUnusableTest, saysSoOnceAndLeavesTheFileAsItIs) {
    const TempDir dir;
    const std::filesystem::path path = GetParam().make(dir.Path());
    const bool isFile = std::filesystem::is_regular_file(path);
    // The bytes and the folder's listing are taken before opening, so any change the cache makes
    // can be seen afterwards.
    const std::string before = isFile ? test::ReadFileBytes(path) : std::string();
    std::vector<std::filesystem::path> filesBefore;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        filesBefore.push_back(entry.path());
    }
    {
        Opened opened(path);
        EXPECT_FALSE(opened.cache.Usable());
        // Exactly one line, naming the path and holding no line break; the calls below must fail
        // quietly without adding a second.
        ASSERT_EQ(opened.said.size(), 1U);
        EXPECT_NE(opened.said[0].find(Utf8Path(path)), std::string::npos) << opened.said[0];
        EXPECT_EQ(opened.said[0].find('\n'), std::string::npos) << opened.said[0];
        EXPECT_FALSE(opened.cache.Store(Key("a"), Body(1)));
        EXPECT_EQ(opened.cache.Find(Key("a")), std::nullopt);
        EXPECT_EQ(opened.cache.Entries(), 0U);
        EXPECT_EQ(opened.said.size(), 1U);
    }
    if (isFile) {
        EXPECT_TRUE(test::ReadFileBytes(path) == before) << "the file's bytes changed";
    }
    for (const auto& file : filesBefore) {
        EXPECT_TRUE(std::filesystem::exists(file)) << Utf8Path(file);
    }
    // No log, journal or shared-memory file beside it either.
    std::vector<std::filesystem::path> filesAfter;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        filesAfter.push_back(entry.path());
    }
    // Together with the existence checks above, an equal count means no file was added or removed.
    EXPECT_EQ(filesAfter.size(), filesBefore.size());
}

std::filesystem::path TextFile(const std::filesystem::path& dir) {
    test::WriteFileBytes(dir / "notes.txt", std::string("my notes, not a database\n").append(5000, 'x'));
    return dir / "notes.txt";
}

// Shorter than a database's header, with the first bytes of one.
std::filesystem::path HeaderPiece(const std::filesystem::path& dir) {
    // The length 16 is given so the NUL at the end is kept, which the constructor from a bare
    // pointer would stop at.
    test::WriteFileBytes(dir / "piece.sqlite", std::string("SQLite format 3\0", 16));
    return dir / "piece.sqlite";
}

std::filesystem::path OtherProgramsDatabase(const std::filesystem::path& dir) {
    SqliteFile(dir / "other.sqlite").Execute("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('keep me')");
    return dir / "other.sqlite";
}

// In write-ahead-log mode, its last changes still in the log beside it: they must not be written into the file.
std::filesystem::path OtherProgramsDatabaseWithItsLog(const std::filesystem::path& dir) {
    std::filesystem::path path = dir / "other.sqlite";
    sqlite3* db = nullptr;
    sqlite3_open(Utf8Path(path).c_str(), &db);
    // Keeps the close from checkpointing; with wal_autocheckpoint = 0 as well, the insert stays
    // only in other.sqlite-wal. A cache that opened the file through SQLite could merge that log
    // into it, which the byte comparison would catch.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE notes (text TEXT); "
                 "INSERT INTO notes VALUES ('keep me')",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_TRUE(std::filesystem::exists(dir / "other.sqlite-wal"));
    return path;
}

std::filesystem::path AFolder(const std::filesystem::path& dir) {
    std::filesystem::create_directory(dir / "folder.sqlite");
    return dir / "folder.sqlite";
}

std::filesystem::path UnderAFile(const std::filesystem::path& dir) {
    test::WriteFileBytes(dir / "file", "x");
    // The parent is a regular file, so no folder can be made for the cache there.
    return dir / "file" / "replies.sqlite";
}

INSTANTIATE_TEST_SUITE_P(Files, ReplyCacheUnusableTest,
                         testing::Values(UnusableCase{"textFile", TextFile}, UnusableCase{"headerPiece", HeaderPiece},
                                         UnusableCase{"otherProgramsDatabase", OtherProgramsDatabase},
                                         UnusableCase{"otherProgramsDatabaseWithItsLog",
                                                      OtherProgramsDatabaseWithItsLog},
                                         UnusableCase{"folder", AFolder}, UnusableCase{"underAFile", UnderAFile}),
                         test::CaseName());

// A zero-length file is taken as a new database rather than refused like the cases above.
TEST(ReplyCacheTest, anEmptyFileBecomesTheCache) {
    const TempDir dir;
    test::WriteFileBytes(dir / "replies.sqlite", "");
    Opened opened(dir / "replies.sqlite");
    ASSERT_TRUE(opened.cache.Usable());
    EXPECT_TRUE(opened.cache.Store(Key("a"), Body(1)));
    EXPECT_EQ(opened.cache.Find(Key("a")), Body(1));
}

TEST(ReplyCacheTest, storeGivesUpOnAFileLockedByAnotherWriterAndFindGoesOn) {
    const TempDir dir;
    const std::filesystem::path path = dir / "replies.sqlite";
    Opened opened(path);
    ASSERT_TRUE(opened.cache.Store(Key("a"), Body(1)));
    SqliteFile other(path);
    // The exclusive transaction holds the write lock; Store must return false instead of waiting
    // on it, while Find still reads the committed entry.
    ASSERT_TRUE(other.Execute("BEGIN EXCLUSIVE"));
    EXPECT_FALSE(opened.cache.Store(Key("b"), Body(2)));
    EXPECT_EQ(opened.cache.Find(Key("a")), Body(1));
    ASSERT_TRUE(other.Execute("COMMIT"));
    // Once the other connection commits, storing works again.
    EXPECT_TRUE(opened.cache.Store(Key("b"), Body(2)));
    EXPECT_EQ(opened.cache.Find(Key("b")), Body(2));
}

// The count is kept beside the table: it follows entries added or removed by anyone, not only by Store.
TEST(ReplyCacheTest, entriesFollowsChangesMadeByOthers) {
    const TempDir dir;
    const std::filesystem::path path = dir / "replies.sqlite";
    Opened opened(path);
    ASSERT_TRUE(opened.cache.Store(Key("a"), Body(1)));
    ASSERT_TRUE(opened.cache.Store(Key("b"), Body(2)));
    SqliteFile other(path);
    // Matched by its bytes through Hex, since the stored key text is not spelled out here.
    ASSERT_TRUE(other.Execute("DELETE FROM replies WHERE body = x'" + Hex(Body(1)) + "'"));
    EXPECT_EQ(opened.cache.Entries(), 1U);
    // Two raw rows with made-up keys and came 0; Entries counts them though Store never wrote
    // them.
    ASSERT_TRUE(other.Execute("INSERT INTO replies VALUES ('k1', x'00', 0), ('k2', x'00', 0)"));
    EXPECT_EQ(opened.cache.Entries(), 3U);
    ASSERT_TRUE(opened.cache.Store("k1", "replaced"));
    // Storing k1 replaces the row inserted above, so the count stays 3.
    EXPECT_EQ(opened.cache.Entries(), 3U);
}

TEST(ReplyCacheTest, severalCachesShareOneFile) {
    const TempDir dir;
    const std::filesystem::path path = dir / "replies.sqlite";
    Opened first(path);
    Opened second(path);
    ASSERT_TRUE(first.cache.Usable());
    ASSERT_TRUE(second.cache.Usable());
    ASSERT_TRUE(first.cache.Store(Key("a"), Body(1)));
    // Each cache sees the other's writes at once, replacements included.
    EXPECT_EQ(second.cache.Find(Key("a")), Body(1));
    ASSERT_TRUE(second.cache.Store(Key("a"), Body(2)));
    ASSERT_TRUE(second.cache.Store(Key("b"), Body(3)));
    EXPECT_EQ(first.cache.Find(Key("a")), Body(2));
    EXPECT_EQ(first.cache.Find(Key("b")), Body(3));
    EXPECT_EQ(first.cache.Entries(), 2U);
    EXPECT_EQ(second.cache.Entries(), 2U);
}

TEST(ReplyCacheTest, findsAndStoresFromManyThreadsAtOnce) {
    constexpr int kWriters = 2;
    constexpr int kReaders = 4;
    constexpr int kPerWriter = 150;
    constexpr int kFindsPerReader = 1500;
    const TempDir dir;
    Opened opened(dir / "replies.sqlite");
    ASSERT_TRUE(opened.cache.Store(Key("shared"), Body(-1)));

    // Each writer's count of entries it has tried so far, and which of them were stored: a reader asks only for
    // those, and must find each as stored. A Store may give up after its second when the disk is slow (a checkpoint
    // waiting for it), so the entries that were not stored are counted, not failed.
    std::array<std::atomic<int>, kWriters> tried{};
    // One flag per entry number, 0 to kWriters * kPerWriter - 1, set to what Store returned for
    // it.
    std::array<std::atomic<bool>, static_cast<std::size_t>(kWriters * kPerWriter)> stored{};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    threads.reserve(kWriters + kReaders);
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                const int number = w * kPerWriter + i;
                // The flag is set before tried advances, so a reader that sees count include i
                // also sees whether entry i was stored.
                stored[number].store(opened.cache.Store(Key(std::to_string(number)), Body(number)));
                // Shared is rewritten on every step, so it is always present and readers must
                // always find it.
                opened.cache.Store(Key("shared"), Body(number));
                tried[w].store(i + 1);
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            for (int i = 0; i < kFindsPerReader; ++i) {
                const int w = (i + r) % kWriters;
                const int count = tried[w].load();
                if (count > 0) {
                    // Picks one of the entries this writer has tried so far: i = 3, r = 1, count =
                    // 10 gives (21 + 1) % 10 = 2, so entry w * 150 + 2.
                    const int number = w * kPerWriter + (i * 7 + r) % count;
                    if (stored[number].load() && opened.cache.Find(Key(std::to_string(number))) != Body(number)) {
                        ++wrong;
                    }
                }
                if (!opened.cache.Find(Key("shared")).has_value()) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // Starts at 1 for the shared entry stored before the threads.
    std::size_t storedCount = 1;
    for (const std::atomic<bool>& one : stored) {
        storedCount += one.load() ? 1 : 0;
    }
    // At least one writer's entry must have been stored, or the checks above would have tested
    // nothing.
    EXPECT_GT(storedCount, 1U);
    EXPECT_EQ(opened.cache.Entries(), storedCount);
    // The file's own row count must match what Entries reports.
    EXPECT_EQ(SqliteFile(dir / "replies.sqlite").Text("SELECT count(*) FROM replies"), std::to_string(storedCount));
}

} // namespace
} // namespace morvane
