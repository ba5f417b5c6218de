#pragma once

#include "mining/http_get.h"
#include "mining/query_outcome.h"
#include "mining/text.h"

#include <chrono>
#include <string>

namespace morvane {

class CancelToken;

// Path of the recommendation request on the service.
inline constexpr std::string_view kRecommendationPath = "/recomword/recomWordCache_findRecomWord.htm";

// The words the service recommends for one seed, and what became of the request that asked for them.
struct Recommendations {
    WordList words;     // in the service's order; empty whenever the request brought no recommendation
    QueryReport report; // a recommendation, no reply, a time-out, an error page...
};

// The recommendation service at one base address ("http://host[:port]").
class RecommendationService {
public:
    // timeout bounds each request (kNoTimeout: none, as the window has it: a person can stop a job).
    explicit RecommendationService(std::string baseAddress, std::chrono::milliseconds timeout = kNoTimeout)
        : m_baseAddress(std::move(baseAddress)), m_timeout(timeout) {}

    // The full request URL for seed (GBK) in the region whose area id is areaIdText.
    std::string RequestUrl(const Text& seed, const Text& areaIdText) const;

    // Asks the service which words it recommends for seed in the region areaIdText: the words in the service's
    // order, and what became of the request. Cannot fail: a failed request or unreadable reply gives no words,
    // and its report says why. cancel, when given, abandons a request in flight.
    Recommendations FetchRecommendations(const Text& seed, const Text& areaIdText, CancelToken* cancel = nullptr) const;

    const std::string& BaseAddress() const { return m_baseAddress; }

private:
    std::string m_baseAddress;
    std::chrono::milliseconds m_timeout;
};

// The base address the build was configured with.
std::string DefaultServiceBase();

} // namespace morvane
