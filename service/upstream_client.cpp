/*
 * Forwards one query to the upstream through HttpGet and turns what came back into the client's
 * reply and a report for the pace. IsSuccessReply decides whether a complete 2xx reply counts as a
 * recommendation. Only a recommendation keeps the JSON content type and leaves failure empty.
 * Every other outcome gets a failure line for the log.
 */
#include "service/upstream_client.h"

#include "mining/backoff_pace.h"
#include "mining/http_get.h"
#include "service/upstream_request.h"

#include <json-c/json.h>

#include <memory>

namespace morvane {
namespace {

constexpr std::string_view kOtherContentType = "application/octet-stream";

struct JsonRelease {
    void operator()(json_object* object) const { json_object_put(object); }
};
struct TokenerRelease {
    void operator()(json_tokener* tokener) const { json_tokener_free(tokener); }
};

} // namespace

bool IsSuccessReply(std::string_view body) {
    // Parses with an explicit length, so the body needs no terminator. json-c takes that length as
    // an int, hence the cap. A truncated body yields no object or an error other than success, and
    // is refused.
    const std::unique_ptr<json_tokener, TokenerRelease> tokener(json_tokener_new());
    if (!tokener || body.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    const std::unique_ptr<json_object, JsonRelease> root(
        json_tokener_parse_ex(tokener.get(), body.data(), static_cast<int>(body.size())));
    if (!root || json_tokener_get_error(tokener.get()) != json_tokener_success) {
        return false;
    }
    // Only ASCII whitespace may follow the parsed value: '{"success":"1"} \n' passes,
    // '{"success":"1"}x' does not.
    for (std::size_t i = json_tokener_get_parse_end(tokener.get()); i < body.size(); ++i) {
        if (body[i] != ' ' && body[i] != '\t' && body[i] != '\r' && body[i] != '\n') {
            return false;
        }
    }
    json_object* success = nullptr;
    // success must be the string "1", so {"success":1} and {"success":"true"} are both false.
    return json_object_is_type(root.get(), json_type_object) &&
           json_object_object_get_ex(root.get(), "success", &success) &&
           json_object_is_type(success, json_type_string) && std::string_view(json_object_get_string(success)) == "1";
}

UpstreamAnswer AskUpstream(const UpstreamSettings& settings, std::string_view query, CancelToken* cancel) {
    UpstreamAnswer answer;
    const auto start = std::chrono::steady_clock::now();
    HttpGetResult result = HttpGet(ForwardedUrl(settings.base, query),
                                   {.cancel = cancel, .timeout = settings.timeout, .proxy = settings.proxy});
    // took spans the whole HttpGet call, including time spent waiting through a proxy or up to the
    // timeout.
    answer.took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    answer.report.httpStatus = result.status;
    switch (result.outcome) {
    case HttpOutcome::Complete:
        // A 2xx reply that is not a success reply is passed on with its status and body, but with
        // a generic content type and reported as ErrorStatus, like a 4xx or 5xx.
        answer.recommendation = result.status >= 200 && result.status <= 299 && IsSuccessReply(result.body);
        answer.reply = HttpReply{result.status, std::move(result.body),
                                 answer.recommendation ? kJsonContentType : kOtherContentType};
        answer.report.outcome = answer.recommendation ? QueryOutcome::Recommendation : QueryOutcome::ErrorStatus;
        if (!answer.recommendation) {
            answer.failure = "status " + std::to_string(result.status) + ", not a recommendation";
        }
        return answer;
    case HttpOutcome::TimedOut:
        answer.reply = EmptyReply(504);
        answer.report.outcome = QueryOutcome::TimedOut;
        answer.failure = "no answer within " + DurationText(settings.timeout);
        return answer;
    // Broken, oversized, unreadable, unanswered and unsent replies fall through to the empty 502
    // after the switch; the cases that return set their own status.
    case HttpOutcome::BrokenOff:
        answer.report.outcome = QueryOutcome::BrokenOff;
        answer.failure = "the reply broke off";
        break;
    case HttpOutcome::TooLarge:
        answer.report.outcome = QueryOutcome::TooLarge;
        answer.failure = "a reply larger than 32 MiB";
        break;
    case HttpOutcome::OutOfMemory:
        answer.report.outcome = QueryOutcome::OutOfMemory;
        answer.failure = "out of memory reading the reply";
        break;
    case HttpOutcome::Cancelled:
        answer.reply = EmptyReply(503);
        answer.report.outcome = QueryOutcome::Cancelled;
        answer.failure = "stopping";
        return answer;
    case HttpOutcome::TargetTooLong:
        answer.reply = EmptyReply(414);
        answer.report.outcome = QueryOutcome::SeedTooLong;
        answer.failure = "request target too long";
        return answer;
    case HttpOutcome::NoReply:
    case HttpOutcome::NotSent:
        answer.report.outcome = QueryOutcome::NoReply;
        answer.failure = "unreachable";
        break;
    }
    answer.reply = EmptyReply(502);
    return answer;
}

} // namespace morvane
