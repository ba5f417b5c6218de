/*
 * Turns morvane-recomd's arguments into ServiceOptions. CommandLineScanner matches each argument
 * against kOptions, and ApplyOption checks each option's value and stores it.
 * ParseServiceCommandLine stops at the first bad item and, after the scan, rejects word-list
 * options mixed with --upstream or gateway options given without it. Every failure becomes a
 * ServiceCommandLine with the UsageError action and a one-line message. The file also builds the
 * usage and version texts, tells whether a listen host is loopback, and picks the corpus: the
 * given file, else jieba's dictionary when present, else the bundled text.
 */
#include "service/service_options.h"

#include "common/command_line.h"
#include "common/stop_signals.h"
#include "common/text_rules.h"
#include "service/net_headers.h"
#include "service/upstream_request.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

namespace morvane {
namespace {

constexpr std::string_view kProgram = "morvane-recomd";

bool IsNumericAddress(const std::string& host) {
    // An in6_addr holds either family's result, and only whether a parse succeeds matters. Host
    // names such as "localhost" are rejected.
    in6_addr scratch{};
    return inet_pton(AF_INET, host.c_str(), &scratch) == 1 || inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
}

// Reads "ADDR:PORT" or "[IPV6]:PORT" into options; false when it is neither.
bool ParseListen(std::string_view text, ServiceOptions& options) {
    // The last colon separates the port, so "[::1]:8765" splits into "[::1]" and "8765".
    // Unbracketed "::1:8765" leaves the host "::1", which still holds a colon and is rejected
    // below. The port is parsed here but used only after the host passes; 0 is in range.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string_view host = text.substr(0, colon);
    const std::optional<std::uint16_t> port = ParseDecimal<std::uint16_t>(text.substr(colon + 1), 0, 65535);
    if (host.starts_with('[') && host.ends_with(']')) {
        host = host.substr(1, host.size() - 2);
        if (host.find(':') == std::string_view::npos) {
            return false;
        }
    } else if (host.find(':') != std::string_view::npos) {
        return false; // an IPv6 address needs its brackets
    }
    if (!port || !IsNumericAddress(std::string(host))) {
        return false;
    }
    options.listenHost = std::string(host);
    options.listenPort = *port;
    return true;
}

ServiceCommandLine UsageError(std::string message) {
    ServiceCommandLine result;
    result.action = CommandAction::UsageError;
    result.error = std::move(message);
    return result;
}

// Each enumerator's value is the id stored in kOptions and cast back in ParseServiceCommandLine. A
// new option needs an entry in kOptions and a case in ApplyOption.
enum class OptionKind {
    Listen,
    Corpus,
    Limit,
    Threads,
    MaxConnections,
    HeaderTimeout,
    IdleTimeout,
    Quiet,
    Upstream,
    Proxy,
    UpstreamTimeout,
    UpstreamPause,
    UpstreamQueue,
    Cache,
    NoCache,
    CacheDays,
    Help,
    Version,
};

// 18 kinds plus "-h" as a second name for Help make 19 entries. The third field is true exactly
// for the options whose ApplyOption case reads value. The size must match the list: more entries
// would not compile, fewer would leave default entries.
constexpr std::array<KnownOption, 19> kOptions{{
    {"--listen", static_cast<int>(OptionKind::Listen), true},
    {"--corpus", static_cast<int>(OptionKind::Corpus), true},
    {"--limit", static_cast<int>(OptionKind::Limit), true},
    {"--threads", static_cast<int>(OptionKind::Threads), true},
    {"--max-connections", static_cast<int>(OptionKind::MaxConnections), true},
    {"--header-timeout", static_cast<int>(OptionKind::HeaderTimeout), true},
    {"--idle-timeout", static_cast<int>(OptionKind::IdleTimeout), true},
    {"--quiet", static_cast<int>(OptionKind::Quiet), false},
    {"--upstream", static_cast<int>(OptionKind::Upstream), true},
    {"--proxy", static_cast<int>(OptionKind::Proxy), true},
    {"--upstream-timeout", static_cast<int>(OptionKind::UpstreamTimeout), true},
    {"--upstream-pause", static_cast<int>(OptionKind::UpstreamPause), true},
    {"--upstream-queue", static_cast<int>(OptionKind::UpstreamQueue), true},
    {"--cache", static_cast<int>(OptionKind::Cache), true},
    {"--no-cache", static_cast<int>(OptionKind::NoCache), false},
    {"--cache-days", static_cast<int>(OptionKind::CacheDays), true},
    {"--help", static_cast<int>(OptionKind::Help), false},
    {"-h", static_cast<int>(OptionKind::Help), false},
    {"--version", static_cast<int>(OptionKind::Version), false},
}};

// The options that only mean something for a gateway.
bool GoesWithUpstream(OptionKind kind) {
    // --corpus and --limit are tracked separately by the caller. Listen, threads, connections,
    // timeouts and --quiet hold for both modes.
    switch (kind) {
    case OptionKind::Proxy:
    case OptionKind::UpstreamTimeout:
    case OptionKind::UpstreamPause:
    case OptionKind::UpstreamQueue:
    case OptionKind::Cache:
    case OptionKind::NoCache:
    case OptionKind::CacheDays:
        return true;
    default:
        return false;
    }
}

// "--name wants ... from low to high, not 'value'".
std::string NumberError(std::string_view name, std::string_view what, long long low, long long high,
                        std::string_view value) {
    // NumberError("--x", "seconds", 1, 60, "0") gives "--x wants seconds from 1 to 60, not '0'".
    return std::string(name) + " wants " + std::string(what) + " from " + std::to_string(low) + " to " +
           std::to_string(high) + ", not '" + std::string(value) + "'";
}

// Applies one option and its value to result (its action for --help and --version); an error message, or empty
// when it is good.
std::string ApplyOption(OptionKind kind, std::string_view value, ServiceCommandLine& result) {
    // Each call overwrites its field, so a repeated option keeps its last value: "--limit 5
    // --limit 7" leaves 7.
    ServiceOptions& options = result.options;
    switch (kind) {
    case OptionKind::Help:
        result.action = CommandAction::Help;
        return {};
    case OptionKind::Version:
        result.action = CommandAction::Version;
        return {};
    case OptionKind::Quiet:
        options.quiet = true;
        return {};
    case OptionKind::Listen:
        if (ParseListen(value, options)) {
            return {};
        }
        return "--listen wants ADDR:PORT with a numeric address (IPv6 in brackets) and a port from 0 to 65535, not '" +
               std::string(value) + "'";
    case OptionKind::Corpus:
        // An empty name is refused here, because an empty corpusPath means "pick a corpus" to
        // LoadServiceCorpus.
        if (value.empty()) {
            return "--corpus wants a file name";
        }
        options.corpusPath = std::string(value);
        return {};
    case OptionKind::Limit:
        if (const auto limit = ParseDecimal<std::size_t>(value, 1, kMaxReplyLimit)) {
            options.limit = *limit;
            return {};
        }
        return NumberError("--limit", "a number", 1, kMaxReplyLimit, value);
    case OptionKind::Threads:
        if (const auto threads = ParseDecimal<int>(value, 1, kMaxThreads)) {
            options.threads = *threads;
            return {};
        }
        return NumberError("--threads", "a number", 1, kMaxThreads, value);
    case OptionKind::MaxConnections:
        if (const auto most = ParseDecimal<std::size_t>(value, 1, kMaxMaxConnections)) {
            options.maxConnections = *most;
            return {};
        }
        return NumberError("--max-connections", "a number", 1, kMaxMaxConnections, value);
    case OptionKind::HeaderTimeout:
    case OptionKind::IdleTimeout: {
        // Both timeouts share one parse and range; the conditional picks which field is written by
        // reference.
        const std::string_view name = kind == OptionKind::HeaderTimeout ? "--header-timeout" : "--idle-timeout";
        if (const auto milliseconds = ParseDecimal<std::int64_t>(value, 1, kMaxTimeout.count())) {
            (kind == OptionKind::HeaderTimeout ? options.headerTimeout : options.idleTimeout) =
                std::chrono::milliseconds(*milliseconds);
            return {};
        }
        return NumberError(name, "milliseconds", 1, kMaxTimeout.count(), value);
    }
    case OptionKind::Upstream:
        // The stored text is what ParseUpstreamBase returns, not value itself.
        if (std::optional<std::string> base = ParseUpstreamBase(value)) {
            options.upstream = std::move(*base);
            return {};
        }
        return "--upstream wants http:// or https://, a host and an optional port, with no path, not '" +
               std::string(value) + "'";
    case OptionKind::Proxy:
        if (IsProxyUrl(value)) {
            options.proxy = std::string(value);
            return {};
        }
        return "--proxy wants an http, https, socks4, socks4a, socks5 or socks5h URL, not '" + std::string(value) + "'";
    case OptionKind::UpstreamTimeout:
        if (const auto seconds = ParseDecimal<std::int64_t>(value, 1, kMaxUpstreamTimeoutSeconds)) {
            options.upstreamTimeout = std::chrono::seconds(*seconds);
            return {};
        }
        return NumberError("--upstream-timeout", "seconds", 1, kMaxUpstreamTimeoutSeconds, value);
    case OptionKind::UpstreamPause:
        // The only range that allows 0, which means no pause between upstream requests.
        if (const auto milliseconds = ParseDecimal<std::int64_t>(value, 0, kMaxUpstreamPauseMs)) {
            options.upstreamPause = std::chrono::milliseconds(*milliseconds);
            return {};
        }
        return NumberError("--upstream-pause", "milliseconds", 0, kMaxUpstreamPauseMs, value);
    case OptionKind::UpstreamQueue:
        if (const auto most = ParseDecimal<std::size_t>(value, 1, kMaxUpstreamQueue)) {
            options.upstreamQueue = *most;
            return {};
        }
        return NumberError("--upstream-queue", "a number", 1, kMaxUpstreamQueue, value);
    case OptionKind::Cache:
        // Refused when empty, because an empty cachePath makes the gateway use
        // DefaultReplyCachePath.
        if (value.empty()) {
            return "--cache wants a file name";
        }
        options.cachePath = std::string(value);
        return {};
    case OptionKind::NoCache:
        options.noCache = true;
        return {};
    case OptionKind::CacheDays:
        if (const auto days = ParseDecimal<int>(value, 1, kMaxCacheDays)) {
            options.cacheDays = *days;
            return {};
        }
        return NumberError("--cache-days", "a number of days", 1, kMaxCacheDays, value);
    }
    // Every OptionKind has a case above, so this is reached only for an id outside the
    // enumeration.
    return "option is not handled";
}

} // namespace

ServiceCommandLine ParseServiceCommandLine(const std::vector<std::string_view>& args) {
    ServiceCommandLine result;
    CommandLineScanner scanner(args, kOptions);
    // The first option given that goes with the word list only, and with --upstream only; empty for none.
    std::string_view wordListOnly;
    std::string_view upstreamOnly;
    // Items come in argument order, and Next returns nothing once the arguments run out.
    while (const std::optional<CommandLineItem> item = scanner.Next()) {
        switch (item->kind) {
        case CommandLineItem::Kind::UnknownOption:
        case CommandLineItem::Kind::BadOption:
            // The first unknown or bad option or stray operand ends the scan; later arguments are
            // never looked at.
            return UsageError(item->error);
        case CommandLineItem::Kind::Operand:
            return UsageError("unexpected argument '" + std::string(item->value) + "'");
        case CommandLineItem::Kind::Option:
            break;
        }
        const auto kind = static_cast<OptionKind>(item->option->id);
        if (std::string error = ApplyOption(kind, item->value, result); !error.empty()) {
            return UsageError(std::move(error));
        }
        if (result.action != CommandAction::Run) {
            // Order decides: "--help --limit 0" gives Help, while "--limit 0 --help" fails on
            // --limit first.
            return result; // --help and --version win over whatever follows them
        }
        // Only the first option name of each group is kept, for the message. The checks run after
        // the scan, so "--corpus F --upstream U" fails like "--upstream U --corpus F": "--corpus
        // answers from a word list, not with --upstream".
        if ((kind == OptionKind::Corpus || kind == OptionKind::Limit) && wordListOnly.empty()) {
            wordListOnly = item->option->name;
        } else if (GoesWithUpstream(kind) && upstreamOnly.empty()) {
            upstreamOnly = item->option->name;
        }
    }
    if (!result.options.upstream.empty() && !wordListOnly.empty()) {
        return UsageError(std::string(wordListOnly) + " answers from a word list, not with --upstream");
    }
    // For example "--cache-days 5" without --upstream gives "--cache-days goes with --upstream
    // only".
    if (result.options.upstream.empty() && !upstreamOnly.empty()) {
        return UsageError(std::string(upstreamOnly) + " goes with --upstream only");
    }
    return result;
}

std::string ServiceUsage() {
    std::string usage = "Usage: ";
    usage += kProgram;
    usage += R"( [options]

Answers keyword-recommendation requests over HTTP, such as
GET /recomword/recomWordCache_findRecomWord.htm?area_id=N&word=W&ie=utf-8, with the corpus words that
contain W (UTF-8, percent-encoded), those that start with it first, then by frequency, as
{"success":"1","data":{"list":[{"word":"..."},...]}}. area_id must be 0 to 30.

Options:
  --listen ADDR:PORT  address to listen on (default 127.0.0.1:8765; IPv6 as [::1]:8765; port 0 picks one)
  --corpus FILE       word list, one "word frequency [tag]" a line, UTF-8 (default: )";
    // With no jieba path, the default reads just "(default: the bundled corpus)".
    if (!kJiebaDictionaryPath.empty()) {
        usage += "jieba's dictionary at\n                      ";
        usage += kJiebaDictionaryPath;
        usage += " when installed, otherwise ";
    }
    usage += R"(the bundled corpus)
  --limit N           most words a reply lists (default 100, at most 10000)
  --threads N         threads serving connections (default 2)
  --max-connections N
                      connections served at once, at most 1000000 (default 1024, fewer when the descriptor
                      limit is lower); more clients wait in the listening queue until one closes
  --header-timeout MS
                      a request's header must be in full this long after the connection opened, or after the
                      idle time that follows the previous reply (default 10000)
  --idle-timeout MS   a connection on which nothing moves this long is closed; counted in whole seconds,
                      rounded up (default 60000)
  --quiet             no per-request log on stderr
  --help, -h          this text
  --version           the version

As a gateway to a real recommendation service (no corpus is loaded then):
  --upstream URL      answer from the service at URL (http:// or https://, host, optional port, no path):
                      only the request above, with area_id, word and ie in that order, is forwarded
  --proxy URL         send the forwarded requests through this http, https or socks proxy (none is taken
                      from the environment)
  --upstream-timeout SECONDS
                      the longest an upstream request may take; then 504 (default 30)
  --upstream-pause MS
                      the least time from one upstream answer to the next request, for every client together
                      (default 300)
  --upstream-queue N  requests waiting for their turn, at most; beyond it 503 at once (default 200)
  --cache FILE        the SQLite cache of success replies (default recommendations.sqlite in the user's
                      cache folder)
  --no-cache          no cache: every request goes upstream
  --cache-days N      cached replies older than this are asked again (default 30)
  GET /status answers {"hits":..,"misses":..,"shared":..,"upstream_failures":..,"queued":..,"entries":..}.

Corpus words that GBK cannot hold are left out, since no Morvane client could read a reply holding one; the
start-up says how many. The per-request log never holds up the serving: when stderr does not take it, lines
are dropped and counted.

)";
    // StopRequestText begins the last sentence of the text.
    usage += StopRequestText();
    usage += " stops the service (exit 0). A usage error exits 2; a corpus or socket failure 1.\n";
    return usage;
}

// Numeric addresses only; a host name is never loopback here.
bool IsLoopbackAddress(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24U) == 127U;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) {
        return false;
    }
    // IPv6 counts as loopback only as ::1 or as an IPv4-mapped ::ffff:127.x.y.z, which is checked
    // through its first 12 bytes and byte 12.
    static constexpr std::array<unsigned char, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr std::array<unsigned char, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    const auto* bytes = reinterpret_cast<const unsigned char*>(&v6);
    return std::equal(kLoopback.begin(), kLoopback.end(), bytes) ||
           (std::equal(kMapped.begin(), kMapped.end(), bytes) && bytes[12] == 127U);
}

std::string ServiceVersion() {
    return std::string(kProgram) + " " + MORVANE_VERSION;
}

// Precedence: a given corpusPath is loaded even when that fails, with no fallback. Otherwise
// jieba's dictionary is used when it exists, else the bundled text.
ServiceCorpus LoadServiceCorpus(const std::string& corpusPath, const std::string& jiebaPath) {
    ServiceCorpus corpus;
    if (!corpusPath.empty()) {
        corpus.source = corpusPath;
        corpus.load = LoadCorpusFile(corpusPath);
        return corpus;
    }
    // The error_code overload keeps exists from throwing; an error reads as false, so the bundled
    // corpus is used.
    std::error_code ignored;
    if (!jiebaPath.empty() && std::filesystem::exists(jiebaPath, ignored)) {
        corpus.source = jiebaPath;
        corpus.load = LoadCorpusFile(jiebaPath);
        return corpus;
    }
    corpus.source = "the bundled corpus";
    corpus.load = ParseCorpus(BundledCorpusText());
    // The notice is set only when a jieba path was named but is missing; with no path the bundled
    // corpus is the plain default.
    if (jiebaPath.empty()) {
        return corpus;
    }
    // The word count is the bundled corpus's size after parsing.
    corpus.notice = "jieba's dictionary is not installed at " + jiebaPath +
                    " (Debian package python3-jieba); serving " + "the bundled corpus of " +
                    std::to_string(corpus.load.words.size()) + " words";
    return corpus;
}

} // namespace morvane
