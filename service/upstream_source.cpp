/*
 * Answers recommendation requests as a gateway. A target is vetted, then looked up in memory and
 * then in the reply cache file; otherwise it is queued on the UpstreamPace, whose thread calls
 * Fetch. Fetch asks the upstream and stores each success reply in the file, then in memory, before
 * its clients are answered. Atomic counters kept by Ask and Fetch feed Figures and its JSON form.
 * Queued requests are sent only after Start; Stop, also run by the destructor, answers those still
 * waiting with 503.
 */
#include "service/upstream_source.h"

#include "mining/http_get.h"
#include "mining/recommendations.h"
#include "service/recommendation_api.h"
#include "service/reply_cache.h"
#include "service/upstream_request.h"

#include <array>
#include <cstdio>

namespace morvane {
namespace {

HttpReply Refusal(int status, std::string_view note) {
    // 400 and 404 get the word list's refusal body; any other status gets an empty reply carrying
    // note.
    if (status == 400 || status == 404) {
        return RefusedRequestReply(status);
    }
    return EmptyReply(status, std::string(note));
}

std::string MissNote(std::chrono::microseconds took) {
    std::array<char, 48> text{};
    // took is in microseconds: 12345 gives "miss 12.345ms".
    std::snprintf(text.data(), text.size(), "miss %.3fms", static_cast<double>(took.count()) / 1000.0);
    return text.data();
}

} // namespace

std::string GatewayFiguresJson(const GatewayFigures& figures) {
    // Fields come in a fixed order with unquoted numbers: {"hits":3,"misses":1,...}.
    return R"({"hits":)" + std::to_string(figures.hits) + R"(,"misses":)" + std::to_string(figures.misses) +
           R"(,"shared":)" + std::to_string(figures.shared) + R"(,"upstream_failures":)" +
           std::to_string(figures.upstreamFailures) + R"(,"queued":)" + std::to_string(figures.queued) +
           R"(,"entries":)" + std::to_string(figures.entries) + "}";
}

UpstreamSource::UpstreamSource(UpstreamSettings settings, UpstreamPaceOptions pace, ReplyCache* cache)
    : m_settings(std::move(settings)), m_cache(cache),
      m_pace(std::move(pace), [this](std::string_view query, CancelToken& cancel) { return Fetch(query, cancel); }) {}

UpstreamSource::~UpstreamSource() {
    Stop();
}

void UpstreamSource::Start() {
    m_pace.Start();
}

void UpstreamSource::Stop() {
    m_pace.Stop();
}

UpstreamAnswer UpstreamSource::Fetch(std::string_view query, CancelToken& cancel) {
    UpstreamAnswer answer = AskUpstream(m_settings, query, &cancel);
    // A cancelled request counts as neither a miss nor a failure.
    if (answer.report.outcome == QueryOutcome::Cancelled) {
        return answer;
    }
    m_misses.fetch_add(1);
    // Every answer that is not cancelled is a miss. An answer that is not a recommendation is also
    // a failure and is not cached.
    if (!answer.recommendation) {
        m_failures.fetch_add(1);
        return answer;
    }
    if (m_cache != nullptr) {
        // Stored before its clients are answered, so that whoever asks next finds it.
        const std::string key = ReplyCacheKey(m_settings.base, query);
        // Kept in memory only when the file has it, so that a reply left uncached is asked again.
        if (m_cache->Store(key, answer.reply.body)) {
            m_hot.Put(key, answer.reply.body);
        }
    }
    return answer;
}

void UpstreamSource::Ask(std::string_view target, HttpRespond respond) {
    const ForwardedRequest forwarded = ReadForwardedRequest(target);
    if (forwarded.status != 200) {
        respond(Refusal(forwarded.status, {}));
        return;
    }
    // What HttpGet would not send is refused here, before it takes a place in the queue.
    if (kRecommendationPath.size() + 1 + forwarded.query.size() > kMaxRequestTargetLength) {
        respond(Refusal(414, "request target too long"));
        return;
    }
    if (m_cache != nullptr) {
        const std::string key = ReplyCacheKey(m_settings.base, forwarded.query);
        // Looks in memory first, then in the file; a file hit is copied into memory so the next
        // lookup skips the file. Hits are counted only when a cache is set.
        std::optional<std::string> body = m_hot.Find(key);
        if (!body) {
            body = m_cache->Find(key);
            if (body) {
                m_hot.Put(key, *body);
            }
        }
        if (body) {
            m_hits.fetch_add(1);
            respond(HttpReply{200, std::move(*body), kJsonContentType, "hit"});
            return;
        }
    }
    // respond is copied into the callback, and the reply is copied out of answer because the same
    // answer goes to every client of the query. The sender's log note gives the miss time or the
    // failure; clients that joined get "shared".
    auto done = [respond](const UpstreamAnswer& answer, bool shared) {
        HttpReply reply = answer.reply;
        if (shared) {
            reply.logNote = "shared";
        } else if (answer.failure.empty()) {
            reply.logNote = MissNote(answer.took);
        } else {
            reply.logNote = "upstream: " + answer.failure;
        }
        respond(std::move(reply));
    };
    switch (m_pace.Ask(std::string(forwarded.query), done)) {
    case UpstreamPace::Joined::Queued:
        break;
    case UpstreamPace::Joined::Shared:
        m_shared.fetch_add(1);
        break;
    // Full and Stopped never call done, so the client is answered here.
    case UpstreamPace::Joined::Full:
        respond(Refusal(503, "queue full"));
        break;
    case UpstreamPace::Joined::Stopped:
        respond(Refusal(503, "stopping"));
        break;
    }
}

GatewayFigures UpstreamSource::Figures() const {
    // Each counter is read on its own, so the figures need not be one consistent snapshot.
    GatewayFigures figures;
    figures.hits = m_hits.load();
    figures.misses = m_misses.load();
    figures.shared = m_shared.load();
    figures.upstreamFailures = m_failures.load();
    figures.queued = m_pace.Queued();
    figures.entries = m_cache == nullptr ? 0 : m_cache->Entries();
    return figures;
}

} // namespace morvane
