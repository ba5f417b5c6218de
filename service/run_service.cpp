/*
 * Starts morvane-recomd in one of two modes. RunService blocks the stop signals, parses the
 * command line and starts a LogWriter on standard error. With --upstream it runs a gateway
 * (ServeGateway); otherwise it loads a corpus, builds a WordIndex and serves it
 * (ServeUntilStopped). Both modes start an HttpServer through StartServer, log a started message,
 * block in WaitForStopSignal, and stop the server before returning 0. Messages written before the
 * writer exists go straight out through SayNow.
 */
#include "service/run_service.h"

#include "common/stop_signals.h"
#include "common/write_all.h"
#include "mining/backoff_pace.h"
#include "service/log_writer.h"
#include "service/mhd_server.h"
#include "service/platform.h"
#include "service/recommendation_api.h"
#include "service/reply_cache.h"
#include "service/service_options.h"
#include "service/service_routes.h"
#include "service/upstream_request.h"
#include "service/upstream_source.h"
#include "service/word_index.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <unistd.h>

namespace morvane {
namespace {

constexpr std::string_view kMessagePrefix = "morvane-recomd: ";

// "http://HOST:PORT" of the address server listens on, an IPv6 host in brackets.
std::string ListeningUrl(const ServiceOptions& options, const HttpServer& server) {
    const std::string& host = options.listenHost;
    return "http://" + (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" +
           std::to_string(server.Port());
}

// For the messages of a run that never started serving: nothing waits on them.
void SayNow(const std::string& message) {
    // Writes directly, without the LogWriter, which may not exist yet or may have failed to start.
    WriteAll(STDERR_FILENO, std::string(kMessagePrefix) + message + "\n");
}

std::string StartedMessage(const ServiceOptions& options, const ServiceCorpus& corpus, const WordIndex& index,
                           const HttpServer& server, std::chrono::steady_clock::time_point started) {
    // Seconds since started, printed with two decimals. The index size is shifted right by 20, so
    // it shows whole MiB rounded down: 3.9 MiB prints as 3.
    const auto ready = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::array<char, 32> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.2f", ready);
    return "serving " + std::to_string(index.Size()) + " words from " + corpus.source + " on " +
           ListeningUrl(options, server) + " (ready in " + seconds.data() + " s, index " +
           std::to_string(index.MemoryBytes() >> 20U) + " MiB, at most " + std::to_string(server.MaxConnections()) +
           " connections)";
}

HttpServerOptions ServerOptions(const ServiceOptions& options, LogWriter& log) {
    HttpServerOptions serverOptions;
    serverOptions.host = options.listenHost;
    serverOptions.port = options.listenPort;
    serverOptions.threads = options.threads;
    serverOptions.maxConnections = options.maxConnections;
    serverOptions.headerTimeout = options.headerTimeout;
    serverOptions.idleTimeout = options.idleTimeout;
    if (!options.quiet) {
        // With --quiet, serverOptions.log is left unset and no request lines reach log. The lambda
        // holds log by reference, so log must outlive the server.
        serverOptions.log = [&log](std::string_view lines) { log.Append(lines); };
    }
    return serverOptions;
}

// Starts server; says why it cannot (false), or that it serves, once the started message is known.
bool StartServer(const ServiceOptions& options, HttpServer& server, LogWriter& log) {
    if (const std::string error = server.Start(); !error.empty()) {
        log.Message(error);
        return false;
    }
    // Fewer connections than asked is reported, not treated as a failure: the start still
    // succeeds.
    if (server.MaxConnections() < options.maxConnections) {
        log.Message("at most " + std::to_string(server.MaxConnections()) + " connections at once, not " +
                    std::to_string(options.maxConnections) + ": the descriptor limit allows no more");
    }
    return true;
}

// Serves from the word list until a stop signal (status 0), or says why it cannot serve (status 1).
int ServeUntilStopped(const ServiceOptions& options, const ServiceCorpus& corpus, const WordIndex& index,
                      LogWriter& log, std::chrono::steady_clock::time_point started) {
    // source is declared before server, so it is destroyed after the server that uses it.
    RecommendationHandler source(index, options.limit);
    HttpServer server(ServerOptions(options, log), ServiceHandler(source));
    if (!StartServer(options, server, log)) {
        return 1;
    }
    log.Message(StartedMessage(options, corpus, index, server, started));
    // Blocks until a stop signal arrives; the server keeps serving on its own threads meanwhile.
    const int signal = WaitForStopSignal();
    log.Message(std::string("stopping on ") + StopSignalName(signal));
    server.Stop();
    return 0;
}

// Serves as a gateway to options.upstream until a stop signal (status 0), or says why it cannot (status 1).
int ServeGateway(const ServiceOptions& options, LogWriter& log) {
    // Stays null when the cache is turned off or no path can be named; cache.get() then hands
    // UpstreamSource a null cache.
    std::unique_ptr<ReplyCache> cache;
    std::string cacheText = "no cache";
    if (!options.noCache) {
        const std::string path = options.cachePath.empty() ? DefaultReplyCachePath() : options.cachePath;
        if (path.empty()) {
            log.Message("no cache folder can be named (no HOME or LOCALAPPDATA); answering without a cache");
        } else {
            cache = std::make_unique<ReplyCache>(ReplyCacheOptions{
                .path = path,
                .maxAge = std::chrono::hours(24) * options.cacheDays,
                .say = [&log](std::string_view line) { log.Message(std::string(line)); },
            });
            // A cache that is not usable is still passed to the source; the check only changes the
            // text of the forwarding message.
            cacheText = cache->Usable() ? "cache " + path : "no cache (" + path + " cannot be used)";
        }
    }
    UpstreamSource source(
        UpstreamSettings{.base = options.upstream, .proxy = options.proxy, .timeout = options.upstreamTimeout},
        UpstreamPaceOptions{
            .pause = options.upstreamPause,
            .queueLimit = options.upstreamQueue,
            .say = [&log](std::string_view line) { log.Message("upstream: " + std::string(line)); },
            .jitterSeed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
        },
        cache.get());
    // Starting the source's thread can throw std::system_error; that ends the run with status 1
    // before anything listens.
    try {
        source.Start();
    } catch (const std::system_error& error) {
        log.Message(std::string("cannot start a thread: ") + error.what());
        return 1;
    }
    HttpServer server(ServerOptions(options, log),
                      ServiceHandler(source, [&source] { return GatewayFiguresJson(source.Figures()); }));
    if (!StartServer(options, server, log)) {
        return 1;
    }
    // Only a warning: a non-loopback listen address still serves.
    if (!IsLoopbackAddress(options.listenHost)) {
        log.Message("listening on " + options.listenHost +
                    ", not a loopback address: others on that network can reach " + options.upstream +
                    " through this gateway");
    }
    log.Message("forwarding to " + options.upstream +
                (options.proxy.empty() ? "" : " through " + ProxyUrlForMessage(options.proxy)) + " on " +
                ListeningUrl(options, server) + " (" + cacheText + ", a pause of " +
                DurationText(options.upstreamPause) + ")");
    const int signal = WaitForStopSignal();
    log.Message(std::string("stopping on ") + StopSignalName(signal));
    // The server stops before the source it forwards to, and the figures are logged after both
    // have stopped, so they are the final counts.
    server.Stop();
    source.Stop();
    log.Message(GatewayFiguresJson(source.Figures()));
    return 0;
}

} // namespace

int RunService(const std::vector<std::string_view>& args) {
    // Blocked before any thread starts, so that every thread inherits the mask and the signals are taken only
    // where the service waits for them.
    BlockStopSignals();
    IgnoreBrokenPipeSignal();

    // Help and version go to standard output with status 0; a usage error is one line on standard
    // error with status 2.
    const ServiceCommandLine commandLine = ParseServiceCommandLine(args);
    switch (commandLine.action) {
    case CommandAction::UsageError:
        SayNow(commandLine.error + " (try --help)");
        return 2;
    case CommandAction::Help:
        WriteAll(STDOUT_FILENO, ServiceUsage());
        return 0;
    case CommandAction::Version:
        WriteAll(STDOUT_FILENO, ServiceVersion() + "\n");
        return 0;
    case CommandAction::Run:
        break;
    }
    const ServiceOptions& options = commandLine.options;
    RaiseDescriptorLimit();

    std::unique_ptr<LogWriter> log;
    try {
        // The writer's constructor can throw std::system_error; with no writer, the failure goes
        // out through SayNow.
        log = std::make_unique<LogWriter>(STDERR_FILENO, std::string(kMessagePrefix));
    } catch (const std::system_error& error) {
        SayNow(std::string("cannot start the log writer: ") + error.what());
        return 1;
    }
    // The gateway loads no corpus, so the corpus steps below never run for it.
    if (!options.upstream.empty()) {
        return ServeGateway(options, *log);
    }
    // Taken before the corpus loads, so the "ready in" time covers the loading and the index
    // build.
    const auto started = std::chrono::steady_clock::now();
    ServiceCorpus corpus = LoadServiceCorpus(options.corpusPath, std::string(kJiebaDictionaryPath));
    if (!corpus.load.error.empty()) {
        log->Message("cannot load the corpus: " + corpus.load.error);
        return 1;
    }
    if (!corpus.notice.empty()) {
        log->Message(corpus.notice);
    }
    if (corpus.load.leftOut > 0) {
        log->Message("left out " + std::to_string(corpus.load.leftOut) +
                     " words that GBK cannot hold, the first on line " + std::to_string(corpus.load.firstLeftOutLine) +
                     " (no Morvane client could read a reply holding one)");
    }
    // The words are moved into the index; corpus is kept afterwards only for its source name in
    // the started message.
    const WordIndex index(std::move(corpus.load.words));
    return ServeUntilStopped(options, corpus, index, *log, started);
}

} // namespace morvane
