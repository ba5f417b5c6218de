#pragma once

#include "common/command_line.h"
#include "service/mhd_server.h"
#include "service/recommendation_api.h"
#include "service/reply_cache.h"
#include "service/upstream_client.h"
#include "service/upstream_pace.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// How morvane-recomd runs, as its command line sets it.
struct ServiceOptions {
    std::string listenHost = "127.0.0.1"; // numeric IPv4 or IPv6 address (without brackets)
    std::uint16_t listenPort = 8765;
    std::string corpusPath; // empty: jieba's dictionary when installed, otherwise the bundled corpus
    std::size_t limit = kDefaultReplyLimit;
    int threads = 2;
    std::size_t maxConnections = kDefaultMaxConnections;
    std::chrono::milliseconds headerTimeout{10'000};
    std::chrono::milliseconds idleTimeout{60'000};
    bool quiet = false; // no per-request log
    // The gateway: with an upstream, recommendation requests go there instead of to a corpus.
    std::string upstream; // base address as ParseUpstreamBase gives it; empty: answer from the corpus
    std::string proxy;    // empty: none
    std::chrono::milliseconds upstreamTimeout = kDefaultUpstreamTimeout;
    std::chrono::milliseconds upstreamPause = kSeedPause;
    std::size_t upstreamQueue = kDefaultUpstreamQueue;
    std::string cachePath; // empty: the default file
    bool noCache = false;
    int cacheDays = kDefaultCacheDays;
};

inline constexpr std::size_t kMaxReplyLimit = 10'000;
inline constexpr int kMaxThreads = 64;
inline constexpr std::size_t kMaxMaxConnections = 1'000'000;
inline constexpr std::chrono::milliseconds kMaxTimeout{86'400'000};
inline constexpr std::int64_t kMaxUpstreamTimeoutSeconds = 86'400;
inline constexpr std::int64_t kMaxUpstreamPauseMs = 3'600'000;
inline constexpr std::size_t kMaxUpstreamQueue = 1'000'000;
inline constexpr int kMaxCacheDays = 36'500;

// The outcome of reading the command line: run with options, show help or the version, or a usage error whose
// one-line message is in error.
struct ServiceCommandLine {
    CommandAction action = CommandAction::Run;
    ServiceOptions options;
    std::string error;
};

// Reads morvane-recomd's arguments (without the program name): --listen ADDR:PORT, --corpus FILE, --limit N,
// --threads N, --max-connections N, --header-timeout MS, --idle-timeout MS, --quiet, --upstream URL, --proxy URL,
// --upstream-timeout SECONDS, --upstream-pause MS, --upstream-queue N, --cache FILE, --no-cache, --cache-days N,
// --help (-h), --version; values may also follow an '='. A later option overrides an earlier one. --corpus and
// --limit go with the word list only, --proxy and the cache options with --upstream only: mixing them is an error.
ServiceCommandLine ParseServiceCommandLine(const std::vector<std::string_view>& args);

// The text --help prints.
std::string ServiceUsage();

// True for a numeric loopback address: 127.0.0.0/8, ::1 or an IPv4-mapped 127.x.
bool IsLoopbackAddress(const std::string& host);

// "morvane-recomd <version>", what --version prints.
std::string ServiceVersion();

// The corpus the service will serve and where it came from.
struct ServiceCorpus {
    CorpusLoad load;
    std::string source; // the file, or "the bundled corpus"
    std::string notice; // set when falling back to the bundled corpus: why
};

// Loads corpusPath when it is given; otherwise jiebaPath when it is given and that file exists; otherwise the
// bundled corpus, with a notice saying why when jiebaPath was given.
// A corpus that is named or found but cannot be read is an error (in load.error), never a silent fallback.
ServiceCorpus LoadServiceCorpus(const std::string& corpusPath, const std::string& jiebaPath);

} // namespace morvane
