/*
 * Builds the HTTP handler: it answers the status target itself and passes every other target, with
 * its responder, to the recommendation source.
 */
#include "service/service_routes.h"

namespace morvane {
namespace {

bool IsStatusTarget(std::string_view target) {
    // Matches /status exactly or followed by a query, so /statusx still goes to the source.
    return target == "/status" || target.starts_with("/status?");
}

} // namespace

AsyncHttpHandler ServiceHandler(RecommendationSource& source, std::function<std::string()> status) {
    return [&source, status = std::move(status)](std::string_view target, HttpRespond respond) {
        if (status && IsStatusTarget(target)) {
            respond(HttpReply{200, status(), kJsonContentType});
            return;
        }
        source.Ask(target, std::move(respond));
    };
}

} // namespace morvane
