/*
 * Serves HTTP/1.0 on a loopback port for tests. An accept thread gives each connection its own
 * thread, which reads one request header, records it, asks the current handler for a ScriptedReply
 * and answers in the manner its kind names, from whole replies to ones that stall, drip, break off
 * or reset. The recorded requests, the handler and the connection list share one mutex, and each
 * new request wakes WaitForRequests. Destruction raises the stop signal, which ends every wait on
 * a socket, then joins all threads. QueryValue, WordsReply and TwoWordsPerSeed build handlers from
 * the request's query.
 */
#include "tests/support/scripted_server.h"

#include "mining/text.h"
#include "tests/support/loopback_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace morvane::test {

namespace {

// A request header longer than this ends its connection unanswered.
constexpr std::size_t kMaxHeaderBytes = std::size_t{64} << 10U;
// Size of the pieces in which a large body is sent.
constexpr std::size_t kStreamChunk = std::size_t{64} << 10U;
// Size announced beyond the body by a reply that breaks off.
constexpr std::size_t kBreakOffShortfall = 1000;

// The blank line ending a request header; ReadRequest keeps bytes up to and including it.
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// Used until SetHandler is called: a reply whose success is "0".
ScriptedReply DefaultReply() {
    ScriptedReply reply;
    reply.body = R"({"success":"0"})";
    return reply;
}

std::string_view ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The length is passed apart from the body so BreakOff and Large can announce a size other than
// the body's. Status 404 with type application/json and length 2 gives "HTTP/1.0 404 Not Found",
// the two header lines and a blank line, each ended by CR LF.
std::string ReplyHeader(const ScriptedReply& reply, std::size_t contentLength) {
    std::string header = "HTTP/1.0 " + std::to_string(reply.status) + " ";
    header += ReasonPhrase(reply.status);
    header += "\r\n";
    if (!reply.contentType.empty()) {
        header += "Content-Type: " + reply.contentType + "\r\n";
    }
    // Without Content-Length the body ends where the connection does.
    if (reply.announceLength) {
        header += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    }
    for (const std::string& line : reply.headers) {
        header += line + "\r\n";
    }
    header += "\r\n";
    return header;
}

// Splits the request line at its first and last spaces: "GET /a?b HTTP/1.1" gives method GET,
// target /a?b and version HTTP/1.1. A line with fewer than two spaces goes whole into method.
RecordedRequest ParseRequest(std::string raw) {
    RecordedRequest request;
    // With no CR LF, find gives npos and the whole text is taken as the line.
    const std::string_view line = std::string_view(raw).substr(0, raw.find("\r\n"));
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    if (firstSpace != std::string_view::npos && lastSpace > firstSpace) {
        request.method = line.substr(0, firstSpace);
        request.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
        request.version = line.substr(lastSpace + 1);
    } else {
        request.method = line;
    }
    // The views point into raw, so raw is moved only after the fields have been set from them.
    request.raw = std::move(raw);
    return request;
}

} // namespace

struct ScriptedServer::Impl {
    struct Connection {
        NativeSocket socket = kNoSocket; // kNoSocket once the connection thread has closed it
        std::thread thread;
        // Set by the connection's thread as its last step, under the mutex; the accept thread then
        // joins and drops the entry.
        bool finished = false;
    };

    Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    Impl(Impl&&) = delete;
    Impl& operator=(Impl&&) = delete;
    ~Impl();

    bool ReadRequest(NativeSocket socket, std::string& raw) const;
    bool SendAll(NativeSocket socket, std::string_view bytes) const;
    bool ClientGone(NativeSocket socket, int timeoutMs) const;
    void Answer(NativeSocket socket, const ScriptedReply& reply) const;
    void Serve(NativeSocket socket);
    void AcceptLoop();

    // Raised once by the destructor; every wait ends at it from then on.
    StopSignal stop;
    std::uint16_t port = 0;
    // Declared after port, so port exists when ListenOnLoopback writes the chosen port into it.
    NativeSocket listener = ListenOnLoopback(port);
    std::thread acceptThread;

    // Guards requests, handler and each connection's socket and finished flag.
    mutable std::mutex mutex;
    mutable std::condition_variable requestArrived;
    std::vector<RecordedRequest> requests;
    Handler handler = [](const RecordedRequest&) { return DefaultReply(); };
    // Changed in structure only by the accept thread; socket and finished under mutex.
    std::list<Connection> connections;
};

ScriptedServer::Impl::Impl() {
    // Started once every member it uses is there.
    acceptThread = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::Impl::~Impl() {
    // Raised before the join: the accept thread waits on the listener without a time limit and
    // ends only at the stop.
    stop.Raise();
    acceptThread.join();
    // The accept thread is gone, so the list no longer changes; each connection thread ends at the stop signal.
    for (Connection& connection : connections) {
        connection.thread.join();
    }
    // Closed last, once no thread can still be waiting on it.
    CloseSocket(listener);
}

bool ScriptedServer::Impl::ReadRequest(NativeSocket socket, std::string& raw) const {
    std::string received;
    std::array<char, 4096> buffer{};
    for (;;) {
        // The whole buffer is searched each time, since the blank line may be split across two
        // reads. Bytes after it, such as a body, are dropped.
        const std::size_t end = received.find(kHeaderEnd);
        if (end != std::string::npos) {
            received.resize(end + kHeaderEnd.size());
            raw = std::move(received);
            return true;
        }
        // Checked only while no end is found, so a header can pass the limit by up to one
        // 4096-byte read before the connection is given up.
        if (received.size() > kMaxHeaderBytes) {
            return false;
        }
        std::size_t count = 0;
        const Transfer transfer = Receive(socket, buffer.data(), buffer.size(), count);
        if (transfer == Transfer::Moved) {
            received.append(buffer.data(), count);
        } else if (transfer == Transfer::Ended ||
                   WaitOnSocket(socket, SocketEvent::Readable, stop, -1) != Wake::Ready) {
            return false;
        }
    }
}

bool ScriptedServer::Impl::SendAll(NativeSocket socket, std::string_view bytes) const {
    while (!bytes.empty()) {
        std::size_t count = 0;
        const Transfer transfer = Send(socket, bytes.data(), bytes.size(), count);
        if (transfer == Transfer::Moved) {
            // A partial send removes only what went out; the rest is sent on the next turn.
            bytes.remove_prefix(count);
        } else if (transfer == Transfer::Ended ||
                   WaitOnSocket(socket, SocketEvent::Writable, stop, -1) != Wake::Ready) {
            return false;
        }
    }
    return true;
}

// Waits up to timeoutMs (-1: without limit) for the connection to end: the client closing it, a drop, or the
// server stopping. Returns false when the time passed first.
bool ScriptedServer::Impl::ClientGone(NativeSocket socket, int timeoutMs) const {
    // Anything the client still sends is read and thrown away while waiting.
    std::array<char, 256> discard{};
    for (;;) {
        const Wake wake = WaitOnSocket(socket, SocketEvent::Readable, stop, timeoutMs);
        if (wake != Wake::Ready) {
            // A stop counts as the client gone; only a timeout gives false.
            return wake == Wake::Stopped;
        }
        std::size_t count = 0;
        if (Receive(socket, discard.data(), discard.size(), count) == Transfer::Ended) {
            return true;
        }
    }
}

void ScriptedServer::Impl::Answer(NativeSocket socket, const ScriptedReply& reply) const {
    switch (reply.kind) {
    case ScriptedReply::Kind::Complete:
        SendAll(socket, ReplyHeader(reply, reply.body.size()) + reply.body);
        break;
    case ScriptedReply::Kind::BreakOff:
        // Announces 1000 bytes more than it sends, so a 10-byte body goes out under Content-Length
        // 1010 and the connection ends short.
        SendAll(socket, ReplyHeader(reply, reply.body.size() + kBreakOffShortfall) + reply.body);
        break;
    case ScriptedReply::Kind::Silent:
        // Sends nothing and holds the connection until the client leaves or the server stops.
        ClientGone(socket, -1);
        break;
    // Header first, then one body byte at a time, waiting the interval before each byte after the
    // first: three bytes at 100 ms go out near 0, 100 and 200 ms. A client that leaves during a
    // wait ends the drip.
    case ScriptedReply::Kind::Drip: {
        if (!SendAll(socket, ReplyHeader(reply, reply.body.size()))) {
            break;
        }
        const int intervalMs = static_cast<int>(reply.dripInterval.count());
        for (std::size_t i = 0; i < reply.body.size(); ++i) {
            if ((i > 0 && ClientGone(socket, intervalMs)) ||
                !SendAll(socket, std::string_view(reply.body).substr(i, 1))) {
                break;
            }
        }
        break;
    }
    case ScriptedReply::Kind::Reset: {
        // Sends the full header and the first half of the body (5 bytes of 10), then arranges for
        // the close to reset the connection.
        if (SendAll(socket, ReplyHeader(reply, reply.body.size()) + reply.body.substr(0, reply.body.size() / 2)) &&
            !ResetOnCloseOnceAcknowledged(socket, stop)) {
            // Where the close cannot reset without losing bytes, the test fails instead of quietly
            // ending with a FIN.
            ADD_FAILURE() << "this system cannot reset a connection without dropping what the client has not yet "
                             "acknowledged: no reply of kind Reset here";
        }
        break;
    }
    // Sends largeSize bytes of 'x' in 64 KiB pieces: 150000 goes as 65536, 65536 and 18928.
    case ScriptedReply::Kind::Large: {
        if (!SendAll(socket, ReplyHeader(reply, reply.largeSize))) {
            break;
        }
        const std::string chunk(kStreamChunk, 'x');
        for (std::size_t left = reply.largeSize; left > 0;) {
            const std::size_t size = std::min(left, chunk.size());
            if (!SendAll(socket, std::string_view(chunk).substr(0, size))) {
                break;
            }
            left -= size;
        }
        break;
    }
    }
}

void ScriptedServer::Impl::Serve(NativeSocket socket) {
    std::string raw;
    if (!ReadRequest(socket, raw)) {
        return;
    }
    RecordedRequest request = ParseRequest(std::move(raw));
    request.arrived = std::chrono::steady_clock::now();
    // The handler is copied under the lock and called outside it, so a handler that blocks holds
    // no lock, and one that calls SetHandler or Requests does not deadlock.
    Handler current;
    {
        const std::lock_guard lock(mutex);
        // Recorded before the answer, so WaitForRequests can return while the reply is still being
        // sent.
        requests.push_back(request);
        current = handler;
    }
    requestArrived.notify_all();
    const ScriptedReply reply = current(request);
    Answer(socket, reply);
    // A FIN here would end the connection before the reset prepared by Answer.
    if (reply.kind != ScriptedReply::Kind::Reset) {
        ShutDownSending(socket);
    }
}

void ScriptedServer::Impl::AcceptLoop() {
    // Ends once the stop is raised or the wait fails.
    while (WaitOnSocket(listener, SocketEvent::Readable, stop, -1) == Wake::Ready) {
        const NativeSocket socket = AcceptConnection(listener);
        if (socket == kNoSocket) {
            // Nothing waiting, or a connection that could not be set up, is skipped.
            continue;
        }
        // Finished entries are moved out under the lock and joined after it, so waiting on their
        // threads never holds up others that need the mutex.
        std::list<Connection> ended;
        {
            const std::lock_guard lock(mutex);
            for (auto it = connections.begin(); it != connections.end();) {
                const auto next = std::next(it);
                if (it->finished) {
                    // A list keeps every other element where it is when one is spliced out or
                    // added, so the reference each thread captures stays valid.
                    ended.splice(ended.end(), connections, it);
                }
                it = next;
            }
            // Added under the lock before its thread starts, so the thread's final write to the
            // entry is ordered by the same mutex.
            Connection& connection = connections.emplace_back();
            connection.socket = socket;
            try {
                connection.thread = std::thread([this, &connection, socket] {
                    Serve(socket);
                    const std::lock_guard finishLock(mutex);
                    // Closed under the lock, so DropOpenConnections never shuts down a socket that
                    // has already been closed.
                    CloseSocket(socket);
                    connection.socket = kNoSocket;
                    connection.finished = true;
                });
            } catch (const std::system_error&) {
                // If no thread can be started, the connection is closed and its entry removed.
                CloseSocket(socket);
                connections.pop_back();
            }
        }
        for (Connection& connection : ended) {
            connection.thread.join();
        }
    }
}

// m_port is read from Impl, whose construction has already chosen the port.
ScriptedServer::ScriptedServer() : m_impl(std::make_unique<Impl>()), m_port(m_impl->port) {}

ScriptedServer::~ScriptedServer() = default;

std::string ScriptedServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// A connection that has already copied the handler keeps the old one; later requests get the new
// one.
void ScriptedServer::SetHandler(Handler handler) {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->handler = std::move(handler);
}

void ScriptedServer::AnswerAll(ScriptedReply reply) {
    SetHandler([reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> ScriptedServer::Requests() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

bool ScriptedServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    // Returns at once when count requests have already arrived.
    return m_impl->requestArrived.wait_for(lock, timeout, [&] { return m_impl->requests.size() >= count; });
}

void ScriptedServer::DropOpenConnections() {
    const std::lock_guard lock(m_impl->mutex);
    // Connections already closed by their threads are skipped.
    for (const Impl::Connection& connection : m_impl->connections) {
        if (connection.socket != kNoSocket) {
            ShutDownBoth(connection.socket);
        }
    }
}

// Returns the first value whose key matches exactly, with %XX escapes decoded and '+' left as it
// is; for target /x?word=a+b and key word it gives a+b. A missing key and an empty value both give
// an empty string.
std::string QueryValue(const RecordedRequest& request, std::string_view key) {
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) {
        return {};
    }
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // The key must be followed by '=', so word does not match words=... and a bare word is
        // skipped.
        if (!pair.starts_with(key) || pair.size() <= key.size() || pair[key.size()] != '=') {
            continue;
        }
        std::string value;
        const std::string_view encoded = pair.substr(key.size() + 1);
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            // A '%' not followed by two hex digits is kept as it stands.
            if (encoded[i] == '%' && i + 2 < encoded.size() && HexDigitValue(encoded[i + 1]) >= 0 &&
                HexDigitValue(encoded[i + 2]) >= 0) {
                value.push_back(static_cast<char>(HexDigitValue(encoded[i + 1]) * 16 + HexDigitValue(encoded[i + 2])));
                i += 2;
            } else {
                value.push_back(encoded[i]);
            }
        }
        return value;
    }
    return {};
}

// Words go into the body as they are, so each must already be valid inside a JSON string: a and b
// give {"success":"1","data":{"list":[{"word":"a"},{"word":"b"}]}}.
ScriptedReply WordsReply(const std::vector<std::string>& words) {
    std::string body = R"({"success":"1","data":{"list":[)";
    for (std::size_t i = 0; i < words.size(); ++i) {
        body += i == 0 ? R"({"word":")" : R"(,{"word":")";
        body += words[i];
        body += "\"}";
    }
    body += "]}}";
    return ScriptedReply{.body = body};
}

// Seed ab yields the words ab1 and ab2.
ScriptedReply TwoWordsPerSeed(const RecordedRequest& request) {
    const std::string seed = QueryValue(request, "word");
    return WordsReply({seed + "1", seed + "2"});
}

} // namespace morvane::test
