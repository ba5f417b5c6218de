#pragma once

#include "mining/query_outcome.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

namespace morvane {

// The longest wait between two requests that backing off reaches (unless --pause is longer still).
inline constexpr std::chrono::milliseconds kMaxBackoffWait{60'000};

// True when report says the service did not answer as it should for want of capacity or reach: no reply, a
// time-out, a reply that broke off, or status 429 or 5xx. Such a request is worth asking again later.
bool IsUnanswered(const QueryReport& report);

// The wait between requests, which grows while the service does not answer and goes back to the set pause once it
// does. After the k-th unanswered request in a row the wait is pause * 2^k, at most kMaxBackoffWait (or the pause,
// when that is longer), plus up to a quarter more at random so that many clients do not come back at once; it is
// never shorter than the pause. With a pause of 0 the wait grows from backoffStart (start * 2^(k-1)); with a start
// of 0 too (the default) there is nothing to grow from and the wait stays 0. Usage:
//
//     BackoffPace pace(options.pause, seed);
//     if (std::string change = pace.Take(report); !change.empty()) { warn(change); }
//     sleep(pace.Wait());
class BackoffPace {
public:
    BackoffPace(std::chrono::milliseconds pause, std::uint64_t jitterSeed,
                std::chrono::milliseconds backoffStart = std::chrono::milliseconds(0))
        : m_pause(pause), m_backoffStart(backoffStart), m_random(jitterSeed) {}

    // Takes what became of one request; one line to show when the pace changed, else empty.
    std::string Take(const QueryReport& report);

    // The wait before the next request: the pause, or longer while backing off.
    std::chrono::milliseconds Wait();

    // The wait without its random part.
    std::chrono::milliseconds BaseWait() const;

private:
    std::chrono::milliseconds m_pause;
    std::chrono::milliseconds m_backoffStart; // the first longer wait when the pause is 0
    int m_unanswered = 0;                     // unanswered requests in a row
    std::mt19937_64 m_random;
};

// d for a message: "250 ms", "1.5 s", "60 s".
std::string DurationText(std::chrono::milliseconds d);

} // namespace morvane
