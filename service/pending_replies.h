#pragma once

#include "service/mhd_server.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

struct MHD_Connection;

namespace morvane {

// The requests whose handler has not answered yet, each under a ticket, and how their replies reach them: a reply
// given while the handler runs is taken at once; one given later resumes the connection, which was suspended
// meanwhile, so that a waiting client holds no thread. A connection that closes takes its ticket away first, so a
// late reply finds nothing and is dropped: nothing reaches a gone connection. Thread-safe; shared (through the
// respond functions it hands out) with whatever answers, which may outlive the server.
class PendingReplies : public std::enable_shared_from_this<PendingReplies> {
public:
    // Opens a ticket for connection's request and returns it with the function that answers it.
    std::uint64_t Open(MHD_Connection* connection, HttpRespond& respond);

    // After the handler returned: the reply when it has come, and the ticket is closed; otherwise the connection is
    // suspended until it comes (nullopt). While the server stops, a request still without its reply gets 503.
    std::optional<HttpReply> TakeOrSuspend(std::uint64_t ticket);

    // After the connection was resumed: its reply, the ticket closed (500 when none is there).
    HttpReply Take(std::uint64_t ticket);

    // Forgets ticket (its connection closed); a reply that comes for it later is dropped.
    void Close(std::uint64_t ticket);

    // Gives every suspended request 503 and resumes it; from now on no request is suspended and later replies
    // are dropped.
    void StopWaiting();

private:
    struct Entry {
        MHD_Connection* connection = nullptr;
        bool suspended = false;
        std::optional<HttpReply> reply;
    };

    void Deliver(std::uint64_t ticket, HttpReply reply);

    std::mutex m_mutex;
    bool m_stopping = false;
    std::uint64_t m_next = 1;
    std::unordered_map<std::uint64_t, Entry> m_entries;
};

} // namespace morvane
