/*
 * Holds each awaited reply from the moment a handler may give it, on any thread, until the
 * connection's thread takes it; one mutex guards every entry. Open issues a ticket and a respond
 * function that reaches Deliver through a weak pointer, so a call made after the table is gone
 * does nothing. TakeOrSuspend then hands over a reply already given or suspends the connection.
 * Deliver or StopWaiting stores a reply and resumes the connection, and Take collects it.
 */
#include "service/pending_replies.h"

#include <microhttpd.h>

namespace morvane {
namespace {

HttpReply StoppingReply() {
    return EmptyReply(503, "stopping");
}

} // namespace

std::uint64_t PendingReplies::Open(MHD_Connection* connection, HttpRespond& respond) {
    const std::lock_guard lock(m_mutex);
    const std::uint64_t ticket = m_next++;
    m_entries.emplace(ticket, Entry{.connection = connection, .suspended = false, .reply = std::nullopt});
    respond = [self = weak_from_this(), ticket](HttpReply reply) {
        if (const std::shared_ptr<PendingReplies> pending = self.lock()) {
            pending->Deliver(ticket, std::move(reply));
        }
    };
    return ticket;
}

std::optional<HttpReply> PendingReplies::TakeOrSuspend(std::uint64_t ticket) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(ticket);
    if (it == m_entries.end()) {
        return StoppingReply();
    }
    // Once stopping, a request whose handler has not yet replied gets 503 at once, so no
    // connection is newly suspended while the library is being stopped.
    if (it->second.reply || m_stopping) {
        std::optional<HttpReply> reply = it->second.reply ? std::move(it->second.reply) : StoppingReply();
        m_entries.erase(it);
        return reply;
    }
    // Under the lock, so that a reply that comes now resumes a connection already suspended.
    it->second.suspended = true;
    MHD_suspend_connection(it->second.connection);
    return std::nullopt;
}

HttpReply PendingReplies::Take(std::uint64_t ticket) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(ticket);
    if (it == m_entries.end() || !it->second.reply) {
        // A ticket that was closed, or one that was resumed with no reply stored, is answered with
        // 500.
        return EmptyReply(500);
    }
    HttpReply reply = std::move(*it->second.reply);
    m_entries.erase(it);
    return reply;
}

void PendingReplies::Close(std::uint64_t ticket) {
    const std::lock_guard lock(m_mutex);
    m_entries.erase(ticket);
}

void PendingReplies::StopWaiting() {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    // Only suspended entries are resumed here; one whose handler is still running sees m_stopping
    // in TakeOrSuspend and gets 503 there.
    for (auto& [ticket, entry] : m_entries) {
        if (entry.suspended) {
            entry.suspended = false;
            entry.reply = StoppingReply();
            MHD_resume_connection(entry.connection);
        }
    }
}

void PendingReplies::Deliver(std::uint64_t ticket, HttpReply reply) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(ticket);
    // A second call to respond finds the reply already set, or the entry erased, and is ignored.
    if (it == m_entries.end() || it->second.reply) {
        return;
    }
    it->second.reply = std::move(reply);
    if (it->second.suspended) {
        it->second.suspended = false;
        MHD_resume_connection(it->second.connection);
    }
}

} // namespace morvane
