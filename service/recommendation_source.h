#pragma once

#include "service/mhd_server.h"

#include <string_view>

namespace morvane {

// Where the answers to recommendation requests come from: the word list in memory (RecommendationHandler) or a
// real recommendation service upstream, behind a cache and a pace (UpstreamSource). The HTTP side hands every
// request target over as it came and sends back the reply it is given, never knowing which source answered.
class RecommendationSource {
public:
    RecommendationSource() = default;
    RecommendationSource(const RecommendationSource&) = default;
    RecommendationSource& operator=(const RecommendationSource&) = default;
    RecommendationSource(RecommendationSource&&) = default;
    RecommendationSource& operator=(RecommendationSource&&) = default;
    virtual ~RecommendationSource() = default;

    // Answers one request target, exactly as sent: calls respond once, before it returns or later from another
    // thread. Called from many threads at once.
    virtual void Ask(std::string_view target, HttpRespond respond) = 0;
};

} // namespace morvane
