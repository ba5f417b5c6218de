#pragma once

#include "service/hot_replies.h"
#include "service/recommendation_source.h"
#include "service/upstream_client.h"
#include "service/upstream_pace.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace morvane {

class ReplyCache;

// What the gateway did, as GET /status gives it and the service says when it stops.
struct GatewayFigures {
    std::uint64_t hits = 0;             // answered from the cache
    std::uint64_t misses = 0;           // requests sent upstream
    std::uint64_t shared = 0;           // clients answered by a request another client's asking sent
    std::uint64_t upstreamFailures = 0; // requests sent upstream that brought no recommendation
    std::size_t queued = 0;             // requests waiting to be sent now
    std::size_t entries = 0;            // entries in the cache file
};

// {"hits":..,"misses":..,"shared":..,"upstream_failures":..,"queued":..,"entries":..}
std::string GatewayFiguresJson(const GatewayFigures& figures);

// The upstream as a recommendation source: a request is forwarded only in the shape ReadForwardedRequest lets
// through (anything else is refused at once, never sent), answered from the cache when it holds the reply (from
// memory when it was served lately), and
// otherwise sent upstream at the pace's turn, its success reply then stored. Every reply's log note says which:
// "hit", "miss 12.345ms" (the upstream's time), "shared", "queue full", or the upstream's failure ("upstream:
// unreachable"). Thread-safe.
class UpstreamSource final : public RecommendationSource {
public:
    // cache may be null: every answer then comes from upstream. The cache, when given, outlives this source.
    UpstreamSource(UpstreamSettings settings, UpstreamPaceOptions pace, ReplyCache* cache);
    ~UpstreamSource() override;
    UpstreamSource(const UpstreamSource&) = delete;
    UpstreamSource& operator=(const UpstreamSource&) = delete;
    UpstreamSource(UpstreamSource&&) = delete;
    UpstreamSource& operator=(UpstreamSource&&) = delete;

    // Starts the pace's thread; throws std::system_error when it cannot.
    void Start();

    void Ask(std::string_view target, HttpRespond respond) override;

    GatewayFigures Figures() const;

    // Cancels the request on its way; every client still waiting gets 503. Idempotent.
    void Stop();

private:
    UpstreamAnswer Fetch(std::string_view query, CancelToken& cancel);

    UpstreamSettings m_settings;
    ReplyCache* m_cache;
    HotReplies m_hot; // in front of m_cache, when there is one
    std::atomic<std::uint64_t> m_hits{0};
    std::atomic<std::uint64_t> m_misses{0};
    std::atomic<std::uint64_t> m_shared{0};
    std::atomic<std::uint64_t> m_failures{0};
    UpstreamPace m_pace; // last, so that its thread ends before what it uses goes
};

} // namespace morvane
