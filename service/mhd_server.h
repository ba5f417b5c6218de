#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace morvane {

// Content-Type of every JSON reply.
inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

// Content-Type of every reply that is not JSON and not the upstream's.
inline constexpr std::string_view kTextContentType = "text/plain; charset=utf-8";

// A handler's answer. For HEAD only the header goes out, with the body's length.
struct HttpReply {
    int status = 200;
    std::string body;
    std::string_view contentType = kJsonContentType;
    // Words the request's log line ends with, such as where the answer came from ("hit"); empty for none.
    std::string logNote{};
};

// A reply whose status says it all (500, 503 ...): an empty text body, and logNote for the log line.
inline HttpReply EmptyReply(int status, std::string logNote = {}) {
    return HttpReply{status, std::string(), kTextContentType, std::move(logNote)};
}

// Answers one GET or HEAD request from its target exactly as sent ("/path?key=value", nothing decoded, so that
// '+' and "%2B" stay apart). Called on the server's threads, several at once, so it must be thread-safe; an
// exception it throws becomes a 500 reply.
using HttpHandler = std::function<HttpReply(std::string_view target)>;

// Takes the reply to one request. Call it once, from any thread: the reply goes out when the connection is still
// there and the server still serving, and is dropped otherwise. Later calls are ignored.
using HttpRespond = std::function<void(HttpReply reply)>;

// Answers one request as HttpHandler does, but may answer later: it calls respond once, before it returns or
// afterwards from any thread. Meanwhile the connection waits without holding a thread of the server's.
using AsyncHttpHandler = std::function<void(std::string_view target, HttpRespond respond)>;

// Receives lines of the request log ("\n"-terminated), from any of the server's threads; it must not block.
using HttpLogSink = std::function<void(std::string_view lines)>;

// Most connections served at once unless told otherwise.
inline constexpr std::size_t kDefaultMaxConnections = 1024;

struct HttpServerOptions {
    std::string host = "127.0.0.1"; // numeric IPv4 or IPv6 address
    std::uint16_t port = 0;         // 0 lets the system choose; Port() tells which
    int threads = 2;                // threads serving connections, each with its own event loop
    // More connections wait in the listening queue until one closes. Lowered at Start() to what the descriptor
    // limit allows; MaxConnections() tells the result.
    std::size_t maxConnections = kDefaultMaxConnections;
    // A connection whose request header is not in full this long after the connection opened, or, kept alive,
    // this long after the idle time that follows its previous reply, is closed; so is a trickle of bytes or
    // empty lines that never makes a request.
    std::chrono::milliseconds headerTimeout{10'000};
    // A connection on which nothing moves this long (no request byte comes, or the client reads nothing of its
    // reply) is closed. The library counts whole seconds: it is rounded up to one.
    std::chrono::milliseconds idleTimeout{60'000};
    // One line per request: time, peer, request line, status, body bytes and latency (from the request line
    // read to the reply sent in full). Also what the library reports of its own. Empty for no log.
    HttpLogSink log{};
};

// HTTP/1.0 and HTTP/1.1 over libmicrohttpd: its threads (a pool, each thread with its own event loop), its
// keep-alive and pipelining, its connection limit and time-out and its reading of requests. Beside what the library
// refuses itself, it answers 405 to a method other than GET and HEAD, and 400 to an HTTP/1.1 request without a
// Host header, to any request with two, and to any request that announces a body (Transfer-Encoding, a
// Content-Length other than 0, or two of them): each of those closes the connection. Usage:
//
//     HttpServer server(HttpServerOptions{.port = 0}, [](std::string_view target) { return HttpReply{...}; });
//     if (std::string error = server.Start(); !error.empty()) { ... }
//     ... server.Port() ...
//     server.Stop(); // or let the destructor do it
class HttpServer {
public:
    HttpServer(HttpServerOptions options, HttpHandler handler);
    HttpServer(HttpServerOptions options, AsyncHttpHandler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens and starts the threads. Returns an empty text on success, otherwise what failed.
    std::string Start();

    // The port listened on, once Start() has succeeded.
    std::uint16_t Port() const;

    // The most connections served at once, once Start() has succeeded: the option, or less when the descriptor
    // limit is lower.
    std::size_t MaxConnections() const;

    // Stops listening, closes every connection and joins every thread. Requests still waiting for their reply get
    // 503 with an empty body; a reply given after that is dropped. Idempotent; not from inside the handler.
    void Stop();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace morvane
