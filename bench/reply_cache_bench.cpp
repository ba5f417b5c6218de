// The gateway's reply cache on disk: its size per entry, its start-up (open and first Find) with a million entries,
// and Find from one and two threads. The replies are the bundled service's JSON for 100 of its corpus's words each.
#include "mining/seed_encoding.h"
#include "service/corpus.h"
#include "service/recommendation_api.h"
#include "service/reply_cache.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

constexpr std::size_t kWordsPerReply = 100;
constexpr std::string_view kBase = "https://127.0.0.1:8443";

const std::vector<std::string>& CorpusWords() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> out;
        for (const CorpusWord& word : ParseCorpus(BundledCorpusText()).words) {
            out.push_back(word.word);
        }
        return out;
    }();
    return words;
}

// The key of entry i: a seed of up to three corpus words, as a deep mining run asks (every byte of the UTF-8 seed
// percent-encoded).
std::string EntryKey(std::size_t i) {
    const std::vector<std::string>& words = CorpusWords();
    const std::size_t n = words.size();
    const std::string seed = words[i % n] + words[(i / n) % n] + words[(i / n / n) % n];
    return ReplyCacheKey(kBase, "area_id=" + std::to_string(i % 31) + "&word=" + EncodeSeedWord(seed, false, false) +
                                    "&ie=utf-8");
}

// The body of entry i: 100 corpus words from a place that moves with i.
std::string EntryBody(std::size_t i) {
    const std::vector<std::string>& words = CorpusWords();
    std::vector<std::string_view> listed;
    for (std::size_t w = 0; w < kWordsPerReply; ++w) {
        listed.emplace_back(words[(i * 7 + w) % words.size()]);
    }
    return RecommendationJson(listed);
}

std::uintmax_t FileBytes(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Drops the file's pages from the system's page cache, so that the next open reads it from the disk.
void EvictFromPageCache(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

// Reads the whole file, so that its pages are in the page cache.
void ReadThrough(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> chunk(1 << 20);
    while (fd >= 0 && read(fd, chunk.data(), chunk.size()) > 0) {
    }
    if (fd >= 0) {
        close(fd);
    }
}

// A cache file of count entries, made once in the current folder and kept for later runs
// (reply_cache_bench_<count>.sqlite): the cache makes the file, one transaction of our own fills it.
struct FilledCache {
    std::filesystem::path path;
    std::size_t count = 0;
    double bodyBytes = 0; // mean
};

const FilledCache& Filled(std::size_t count) {
    static std::map<std::size_t, FilledCache> made;
    FilledCache& filled = made[count];
    if (filled.count == count) {
        return filled;
    }
    filled.count = count;
    filled.path = std::filesystem::current_path() / ("reply_cache_bench_" + std::to_string(count) + ".sqlite");
    std::size_t bodyBytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bodyBytes += EntryBody(i).size();
    }
    filled.bodyBytes = static_cast<double>(bodyBytes) / static_cast<double>(count);
    {
        ReplyCache cache(ReplyCacheOptions{filled.path.string()});
        if (cache.Entries() == count) {
            return filled;
        }
    }
    sqlite3* db = nullptr;
    sqlite3_open(filled.path.c_str(), &db);
    sqlite3_exec(db, "BEGIN; DELETE FROM replies", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO replies (key, body, came) VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string key = EntryKey(i);
        const std::string body = EntryBody(i);
        sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, now);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return filled;
}

// Entries stored one by one through Store, each its own transaction, as the gateway stores them; the figure is
// the file's size per entry once the cache is closed (its log then written back into the file).
void BM_StoreSizePerEntry(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::uintmax_t fileBytes = 0;
    std::size_t bodyBytes = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        state.PauseTiming();
        const test::TempDir dir;
        std::vector<std::pair<std::string, std::string>> entries;
        bodyBytes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            entries.emplace_back(EntryKey(i), EntryBody(i));
            bodyBytes += entries.back().second.size();
        }
        state.ResumeTiming();
        {
            ReplyCache cache(ReplyCacheOptions{(dir / "replies.sqlite").string()});
            for (const auto& [key, body] : entries) {
                if (!cache.Store(key, body)) {
                    state.SkipWithError("a Store failed");
                    return;
                }
            }
        }
        state.PauseTiming();
        fileBytes = FileBytes(dir / "replies.sqlite");
        state.ResumeTiming();
    }
    state.counters["file_bytes_per_entry"] = static_cast<double>(fileBytes) / static_cast<double>(count);
    state.counters["body_bytes_per_entry"] = static_cast<double>(bodyBytes) / static_cast<double>(count);
    state.counters["stores_per_second"] = benchmark::Counter(
        static_cast<double>(count * static_cast<std::size_t>(state.iterations())), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreSizePerEntry)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Open and the first Find of a file of a million entries: with the file in the page cache (warm), and with its
// pages dropped from it first (cold: read from the disk).
void BM_OpenAndFirstFind(benchmark::State& state, bool cold) {
    const FilledCache& filled = Filled(static_cast<std::size_t>(state.range(0)));
    const std::string key = EntryKey(filled.count / 2);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        if (cold) {
            state.PauseTiming();
            EvictFromPageCache(filled.path);
            state.ResumeTiming();
        }
        ReplyCache cache(ReplyCacheOptions{filled.path.string()});
        if (!cache.Find(key)) {
            state.SkipWithError("the entry was not found");
            return;
        }
    }
    state.counters["file_bytes_per_entry"] =
        static_cast<double>(FileBytes(filled.path)) / static_cast<double>(filled.count);
    state.counters["body_bytes_per_entry"] = filled.bodyBytes;
}
BENCHMARK_CAPTURE(BM_OpenAndFirstFind, warm, false)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_OpenAndFirstFind, cold, true)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(20);

// Finds of stored keys from one or two threads at once over one cache of a million entries (its file in the page
// cache): a random key of all of them each time, or one of a thousand, as when clients ask again what was mined.
void BM_Find(benchmark::State& state) {
    constexpr std::size_t kEntries = 1'000'000;
    static std::unique_ptr<ReplyCache> cache;
    static std::vector<std::string> keys;
    if (state.thread_index() == 0) {
        const FilledCache& filled = Filled(kEntries);
        ReadThrough(filled.path);
        cache = std::make_unique<ReplyCache>(ReplyCacheOptions{filled.path.string()});
        keys.clear();
        std::mt19937 random(7);
        const auto asked = static_cast<std::size_t>(state.range(0));
        for (std::size_t i = 0; i < std::min<std::size_t>(asked, 10'000); ++i) {
            keys.push_back(EntryKey(random() % asked * (kEntries / asked)));
        }
    }
    std::size_t next = static_cast<std::size_t>(state.thread_index()) * 997;
    std::size_t missing = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        const std::optional<std::string> body = cache->Find(keys[next % keys.size()]);
        missing += body ? 0 : 1;
        benchmark::DoNotOptimize(body);
        ++next;
    }
    if (missing > 0) {
        state.SkipWithError("an entry was not found");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    if (state.thread_index() == 0) {
        cache.reset();
    }
}
BENCHMARK(BM_Find)->ArgName("keys")->Arg(1'000'000)->Arg(1'000)->Threads(1)->Threads(2)->UseRealTime();

} // namespace
} // namespace morvane

BENCHMARK_MAIN();
