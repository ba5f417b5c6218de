#include "service/mhd_server.h"

#include "common/text_rules.h"
#include "service/connection_deadlines.h"
#include "service/net_headers.h"
#include "service/pending_replies.h"
#include "service/platform.h"
#include "service/request_log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <microhttpd.h>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

// Descriptors kept free of connections for the process's own use (standard streams, the listening socket, the
// log, a corpus file), besides two for each thread's event loop and its wake-up.
constexpr std::size_t kReservedDescriptors = 32;

// The memory of one connection: its request header, its read buffer and the head of its reply. A header that
// does not fit is answered with 431.
constexpr std::size_t kConnectionMemory = std::size_t{16} * 1024;

// Ours for the life of one connection, as libmicrohttpd's socket context; each request's fields are reset when
// its request line arrives.
struct ConnectionState {
    ConnectionDeadlines::Slot slot;
    std::string peer;        // kept only when requests are logged
    std::string target;      // the request target as sent
    std::string requestLine; // "METHOD TARGET VERSION", when requests are logged and the handler saw it
    std::string logNote;     // what the reply's log line ends with
    Clock::time_point start;
    std::uint64_t ticket = 0; // while the handler's reply is awaited
    std::size_t bodyBytes = 0;
    bool inRequest = false;
    bool headerSeen = false; // the handler has been called once for the request, with its header
    bool answered = false;
};

// The request header fields that a request without a body may hold only as RFC 9112 allows.
struct FramingFields {
    int hosts = 0;
    int lengths = 0;
    int transferEncodings = 0;
    bool nonZeroLength = false;
};

MHD_Result CountFramingField(void* cls, MHD_ValueKind /*kind*/, const char* key, const char* value) {
    auto& fields = *static_cast<FramingFields*>(cls);
    if (EqualsIgnoringAsciiCase(key, "Host")) {
        ++fields.hosts;
    } else if (EqualsIgnoringAsciiCase(key, "Content-Length")) {
        ++fields.lengths;
        fields.nonZeroLength = fields.nonZeroLength || value == nullptr || std::string_view(value) != "0";
    } else if (EqualsIgnoringAsciiCase(key, "Transfer-Encoding")) {
        ++fields.transferEncodings;
    }
    return MHD_YES;
}

// The status that refuses a request libmicrohttpd let through, or 0 to serve it.
int Refusal(MHD_Connection* connection, std::string_view method, std::string_view version) {
    if (method != "GET" && method != "HEAD") {
        return 405;
    }
    FramingFields fields;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountFramingField, &fields);
    // No Host, or two that may name different hosts; a body where none is read, or a length that two fields
    // give, which a proxy in front may read otherwise than this server.
    if (fields.hosts > 1 || (fields.hosts == 0 && version == MHD_HTTP_VERSION_1_1) || fields.transferEncodings > 0 ||
        fields.lengths > 1 || fields.nonZeroLength) {
        return 400;
    }
    return 0;
}

std::string_view ReasonPhrase(int status) {
    switch (status) {
    case 400:
        return "Bad Request\n";
    case 405:
        return "Method Not Allowed\n";
    default:
        return "Internal Server Error\n";
    }
}

MHD_Result QueueReply(MHD_Connection* connection, const HttpReply& reply, bool close) {
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    const std::string contentType(reply.contentType);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_SERVER, "morvane-recomd");
    if (close) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    if (reply.status == 405) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    }
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned int>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

ConnectionState* StateOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<ConnectionState*>(info->socket_context);
}

} // namespace

struct HttpServer::Impl {
    HttpServerOptions options;
    AsyncHttpHandler handler;
    std::shared_ptr<PendingReplies> pending = std::make_shared<PendingReplies>();
    MHD_Daemon* daemon = nullptr;
    std::uint16_t port = 0;
    std::size_t maxConnections = 1;
    std::unique_ptr<ConnectionDeadlines> deadlines;
    std::chrono::milliseconds keptAliveWait{0}; // idle time plus header time
    std::atomic<bool> starting{false};
    std::string startMessages; // what the library said while starting, written by the starting thread only
    std::mutex stopMutex;
    bool started = false;
    bool stopped = false;

    static void NoteConnection(void* cls, MHD_Connection* connection, void** socketContext,
                               MHD_ConnectionNotificationCode code);
    static void* NoteRequestLine(void* cls, const char* uri, MHD_Connection* connection);
    static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* uploadData, std::size_t* uploadDataSize,
                             void** requestContext);
    static void NoteCompleted(void* cls, MHD_Connection* connection, void** requestContext,
                              MHD_RequestTerminationCode code);
    static void NoteLibraryMessage(void* cls, const char* format, va_list args);

    // Asks the handler for the reply to state's request: queues it when it comes at once, otherwise suspends the
    // connection until it comes.
    MHD_Result Ask(MHD_Connection* connection, ConnectionState& state) const;
    MHD_Result Queue(MHD_Connection* connection, ConnectionState& state, const HttpReply& reply, bool close) const;
    void ForgetTicket(ConnectionState& state) const;
};

MHD_Result HttpServer::Impl::Queue(MHD_Connection* connection, ConnectionState& state, const HttpReply& reply,
                                   bool close) const {
    state.answered = true;
    state.bodyBytes = reply.body.size();
    if (options.log) {
        try {
            state.logNote = reply.logNote;
        } catch (const std::bad_alloc&) {
            state.logNote.clear();
        }
    }
    return QueueReply(connection, reply, close);
}

void HttpServer::Impl::ForgetTicket(ConnectionState& state) const {
    if (state.ticket != 0) {
        pending->Close(state.ticket);
        state.ticket = 0;
    }
}

MHD_Result HttpServer::Impl::Ask(MHD_Connection* connection, ConnectionState& state) const {
    HttpRespond respond;
    state.ticket = pending->Open(connection, respond);
    try {
        handler(state.target, std::move(respond));
    } catch (...) {
        ForgetTicket(state);
        throw;
    }
    std::optional<HttpReply> reply = pending->TakeOrSuspend(state.ticket);
    if (!reply) {
        return MHD_YES; // suspended: called again once the reply is there
    }
    state.ticket = 0;
    return Queue(connection, state, *reply, false);
}

void HttpServer::Impl::NoteConnection(void* cls, MHD_Connection* connection, void** socketContext,
                                      MHD_ConnectionNotificationCode code) {
    auto& impl = *static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        auto* state = static_cast<ConnectionState*>(*socketContext);
        if (state != nullptr) {
            impl.ForgetTicket(*state);
            impl.deadlines->Remove(state->slot);
            delete state; // NOLINT(cppcoreguidelines-owning-memory): the library holds it as a plain pointer
            *socketContext = nullptr;
        }
        return;
    }
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    try {
        auto state = std::make_unique<ConnectionState>();
        if (impl.options.log) {
            const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            state->peer = FormatPeer(peer == nullptr ? nullptr : peer->client_addr);
        }
        state->slot = impl.deadlines->Add(fd->connect_fd, Clock::now() + impl.options.headerTimeout);
        *socketContext = state.release();
    } catch (const std::bad_alloc&) {
        // Without its state the connection cannot be served: end it now.
        ShutDownSocket(fd->connect_fd);
    }
}

void* HttpServer::Impl::NoteRequestLine(void* /*cls*/, const char* uri, MHD_Connection* connection) {
    ConnectionState* state = StateOf(connection);
    if (state == nullptr) {
        return nullptr;
    }
    try {
        state->target.assign(uri);
    } catch (const std::bad_alloc&) {
        return nullptr; // the request is refused and its connection closed
    }
    state->requestLine.clear();
    state->logNote.clear();
    state->start = Clock::now();
    state->bodyBytes = 0;
    state->inRequest = true;
    state->headerSeen = false;
    state->answered = false;
    return state;
}

MHD_Result HttpServer::Impl::Answer(void* cls, MHD_Connection* connection, const char* /*url*/, const char* method,
                                    const char* version, const char* /*uploadData*/, std::size_t* uploadDataSize,
                                    void** requestContext) {
    const auto& impl = *static_cast<const Impl*>(cls);
    auto* state = static_cast<ConnectionState*>(*requestContext);
    if (state == nullptr) {
        return MHD_NO; // out of memory when the connection or the request came
    }
    if (state->answered) {
        // A body that came with a refused request: dropped unread.
        *uploadDataSize = 0;
        return MHD_YES;
    }
    HttpReply reply;
    bool close = false;
    try {
        if (!state->headerSeen) {
            state->headerSeen = true;
            ConnectionDeadlines::Disarm(state->slot);
            if (impl.options.log) {
                state->requestLine = std::string(method) + " " + state->target + " " + version;
            }
            const int refusal = Refusal(connection, method, version);
            if (refusal == 0) {
                // Answered on the next call: a reply queued before the library has finished with the request
                // would close the connection.
                return MHD_YES;
            }
            reply = HttpReply{refusal, std::string(ReasonPhrase(refusal)), kTextContentType};
            close = true;
        } else if (state->ticket == 0) {
            return impl.Ask(connection, *state);
        } else {
            // Resumed: the reply has come.
            reply = impl.pending->Take(state->ticket);
            state->ticket = 0;
        }
    } catch (...) {
        reply = HttpReply{500, std::string(ReasonPhrase(500)), kTextContentType};
        close = true;
    }
    return impl.Queue(connection, *state, reply, close);
}

void HttpServer::Impl::NoteCompleted(void* cls, MHD_Connection* connection, void** requestContext,
                                     MHD_RequestTerminationCode code) {
    const auto& impl = *static_cast<const Impl*>(cls);
    auto* state = static_cast<ConnectionState*>(*requestContext);
    if (state == nullptr || !state->inRequest) {
        return;
    }
    impl.ForgetTicket(*state);
    state->inRequest = false;
    const Clock::time_point now = Clock::now();
    if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK) {
        ConnectionDeadlines::Arm(state->slot, now + impl.keptAliveWait);
    }
    if (!impl.options.log) {
        return;
    }
    const MHD_ConnectionInfo* status = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
    try {
        thread_local std::string line;
        line.clear();
        AppendLogLine(line, LogTime(), state->peer, state->requestLine.empty() ? state->target : state->requestLine,
                      status == nullptr ? 0 : static_cast<int>(status->http_status), state->bodyBytes,
                      std::chrono::duration_cast<std::chrono::microseconds>(now - state->start), state->logNote);
        impl.options.log(line);
    } catch (...) {
        // A log that cannot be written must not stop the serving.
    }
}

void HttpServer::Impl::NoteLibraryMessage(void* cls, const char* format, va_list args) {
    auto& impl = *static_cast<Impl*>(cls);
    std::array<char, 512> text{};
    const int length = std::vsnprintf(text.data(), text.size(), format, args);
    std::string_view message(text.data(), std::clamp<std::size_t>(length < 0 ? 0 : length, 0, text.size() - 1));
    while (!message.empty() && (message.back() == '\n' || message.back() == '.')) {
        message.remove_suffix(1);
    }
    try {
        if (impl.starting.load()) {
            impl.startMessages += impl.startMessages.empty() ? "" : "; ";
            impl.startMessages += message;
        } else if (impl.options.log) {
            impl.options.log("libmicrohttpd: " + std::string(message) + "\n");
        }
    } catch (...) {
        // Lost: the library goes on all the same.
    }
}

HttpServer::HttpServer(HttpServerOptions options, HttpHandler handler)
    : HttpServer(std::move(options),
                 AsyncHttpHandler([handler = std::move(handler)](std::string_view target, const HttpRespond& respond) {
                     respond(handler(target));
                 })) {}

HttpServer::HttpServer(HttpServerOptions options, AsyncHttpHandler handler) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = std::move(options);
    m_impl->handler = std::move(handler);
}

HttpServer::~HttpServer() {
    Stop();
}

std::string HttpServer::Start() {
    Impl& impl = *m_impl;
    const std::lock_guard lock(impl.stopMutex);
    if (impl.started) {
        return "the server was already started";
    }
    const HttpServerOptions& options = impl.options;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    unsigned int flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ITC | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
    if (inet_pton(AF_INET, options.host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(options.port);
        address = reinterpret_cast<const sockaddr*>(&v4);
    } else if (inet_pton(AF_INET6, options.host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(options.port);
        address = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        return "not a numeric IP address: " + options.host;
    }

    const auto threads = static_cast<unsigned int>(std::max(1, options.threads));
    impl.maxConnections =
        AffordableConnections(options.maxConnections, kReservedDescriptors + std::size_t{2} * threads);
    const auto idleSeconds =
        std::max<std::chrono::seconds::rep>(1, std::chrono::ceil<std::chrono::seconds>(options.idleTimeout).count());
    impl.keptAliveWait = options.idleTimeout + options.headerTimeout;
    const auto tick = std::clamp(std::min(options.headerTimeout, options.idleTimeout) / 4, std::chrono::milliseconds(1),
                                 std::chrono::milliseconds(1000));
    impl.deadlines = std::make_unique<ConnectionDeadlines>(tick);
    try {
        impl.deadlines->Start();
    } catch (const std::system_error& error) {
        return std::string("cannot start a thread: ") + error.what();
    }

    // Function pointers go through intptr_t, as MHD_OPTION_ARRAY wants them.
    const auto pointer = [](auto* function) { return reinterpret_cast<intptr_t>(function); };
    std::vector<MHD_OptionItem> items{
        {MHD_OPTION_SOCK_ADDR, 0, const_cast<sockaddr*>(address)},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(impl.maxConnections), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(idleSeconds), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kConnectionMemory), nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, pointer(&Impl::NoteConnection), &impl},
        {MHD_OPTION_URI_LOG_CALLBACK, pointer(&Impl::NoteRequestLine), &impl},
        {MHD_OPTION_NOTIFY_COMPLETED, pointer(&Impl::NoteCompleted), &impl},
        {MHD_OPTION_EXTERNAL_LOGGER, pointer(&Impl::NoteLibraryMessage), &impl},
        {MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, nullptr},
    };
    if (threads > 1) {
        items.push_back({MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(threads), nullptr});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});

    impl.starting.store(true);
    impl.daemon = MHD_start_daemon(flags, options.port, nullptr, nullptr, &Impl::Answer, &impl, MHD_OPTION_ARRAY,
                                   items.data(), MHD_OPTION_END);
    impl.starting.store(false);
    if (impl.daemon == nullptr) {
        impl.deadlines->Stop();
        std::string error = "cannot listen on " + options.host + ":" + std::to_string(options.port);
        return impl.startMessages.empty() ? error : error + ": " + impl.startMessages;
    }
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(impl.daemon, MHD_DAEMON_INFO_BIND_PORT);
    impl.port = bound == nullptr ? options.port : bound->port;
    impl.started = true;
    return {};
}

std::uint16_t HttpServer::Port() const {
    return m_impl->port;
}

std::size_t HttpServer::MaxConnections() const {
    return m_impl->maxConnections;
}

void HttpServer::Stop() {
    Impl& impl = *m_impl;
    const std::lock_guard lock(impl.stopMutex);
    if (!impl.started || impl.stopped) {
        return;
    }
    // The library must not be stopped with a connection suspended.
    impl.pending->StopWaiting();
    MHD_stop_daemon(impl.daemon);
    impl.daemon = nullptr;
    impl.deadlines->Stop();
    impl.stopped = true;
}

} // namespace morvane
