/*
 * Counts unanswered requests in a row and turns the count into a wait: Take updates the count and
 * reports a change of base wait, BaseWait doubles from the pause up to a cap, and Wait adds jitter
 * only while the base exceeds the pause.
 */
#include "mining/backoff_pace.h"

#include <algorithm>

namespace morvane {

bool IsUnanswered(const QueryReport& report) {
    switch (report.outcome) {
    case QueryOutcome::NoReply:
    case QueryOutcome::TimedOut:
    case QueryOutcome::BrokenOff:
        return true;
    case QueryOutcome::Recommendation:
        return false;
    default:
        // Any other outcome counts as unanswered only for status 429 or a 5xx.
        return report.httpStatus == 429 || (report.httpStatus >= 500 && report.httpStatus <= 599);
    }
}

std::string BackoffPace::Take(const QueryReport& report) {
    const std::chrono::milliseconds before = BaseWait();
    if (IsUnanswered(report)) {
        // Enough doublings to pass any cap; more would only risk overflow.
        m_unanswered = std::min(m_unanswered + 1, 40);
    } else {
        m_unanswered = 0;
    }
    const std::chrono::milliseconds after = BaseWait();
    // A new count that leaves the wait as it was, such as another miss at the cap, shows no line.
    if (after == before) {
        return {};
    }
    if (m_unanswered == 0) {
        return "the service answers again; back to a pause of " + DurationText(m_pause);
    }
    return "the service does not answer; waiting about " + DurationText(after) + " between requests";
}

std::chrono::milliseconds BackoffPace::BaseWait() const {
    if (m_unanswered == 0 || (m_pause.count() == 0 && m_backoffStart.count() == 0)) {
        return m_pause;
    }
    const std::chrono::milliseconds cap = std::max(m_pause, kMaxBackoffWait);
    // pause * 2^k, or start * 2^(k-1) from a pause of 0.
    std::chrono::milliseconds wait = m_pause.count() > 0 ? m_pause * 2 : m_backoffStart;
    // Example: pause 1 s and three misses give 2 s, then 4 s, then 8 s; the loop stops early once
    // the cap is reached.
    for (int i = 1; i < m_unanswered && wait < cap; ++i) {
        wait *= 2;
    }
    return std::min(wait, cap);
}

std::chrono::milliseconds BackoffPace::Wait() {
    const std::chrono::milliseconds base = BaseWait();
    if (base == m_pause) {
        return base;
    }
    // Jitter runs from 0 to a quarter of base, both ends included; at the pause no random number
    // is drawn.
    std::uniform_int_distribution<long long> jitter(0, base.count() / 4);
    return base + std::chrono::milliseconds(jitter(m_random));
}

std::string DurationText(std::chrono::milliseconds d) {
    if (d < std::chrono::seconds(1)) {
        return std::to_string(d.count()) + " ms";
    }
    // Rounds to tenths: 1549 ms gives 15 tenths, shown as 1.5 s; 2000 ms gives 20 tenths, shown as
    // 2 s.
    const long long tenths = (d.count() + 50) / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text += "." + std::to_string(tenths % 10);
    }
    return text + " s";
}

} // namespace morvane
