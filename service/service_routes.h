#pragma once

#include "service/mhd_server.h"
#include "service/recommendation_source.h"

#include <functional>
#include <string>

namespace morvane {

// The service's requests as the HTTP server takes them: GET /status (when status is given) answers status()'s JSON
// object; everything else goes to source, whichever it is.
AsyncHttpHandler ServiceHandler(RecommendationSource& source, std::function<std::string()> status = {});

} // namespace morvane
