#include "mining/backoff_pace.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The wait grows from the pause while the service does not answer, stays capped, and goes back at the first answer;
// each change is one line.
TEST(BackoffPaceTest, growsFromThePauseWhileUnansweredAndComesBack) {
    using std::chrono::milliseconds;
    const QueryReport answered{};
    const QueryReport busy{.outcome = QueryOutcome::ErrorStatus, .httpStatus = 503};
    const QueryReport tooMany{.outcome = QueryOutcome::HtmlPage, .httpStatus = 429};
    const QueryReport timedOut{.outcome = QueryOutcome::TimedOut};
    const QueryReport notFound{.outcome = QueryOutcome::ErrorStatus, .httpStatus = 404};

    BackoffPace pace(milliseconds(300), 7);
    EXPECT_EQ(pace.Take(answered), "");
    EXPECT_EQ(pace.Wait(), milliseconds(300));
    EXPECT_EQ(pace.Take(busy), "the service does not answer; waiting about 600 ms between requests");
    EXPECT_EQ(pace.Take(tooMany), "the service does not answer; waiting about 1.2 s between requests");
    EXPECT_EQ(pace.Take(timedOut), "the service does not answer; waiting about 2.4 s between requests");
    for (int i = 0; i < 10; ++i) {
        const milliseconds wait = pace.Wait();
        EXPECT_GE(wait, milliseconds(2400));
        EXPECT_LE(wait, milliseconds(3000));
    }
    for (int i = 0; i < 20; ++i) {
        (void)pace.Take(busy);
    }
    EXPECT_EQ(pace.BaseWait(), kMaxBackoffWait);
    EXPECT_EQ(pace.Take(busy), "");
    EXPECT_LE(pace.Wait(), kMaxBackoffWait + kMaxBackoffWait / 4);
    EXPECT_EQ(pace.Take(notFound), "the service answers again; back to a pause of 300 ms");
    EXPECT_EQ(pace.Wait(), milliseconds(300));

    BackoffPace slow(milliseconds(90'000), 7);
    (void)slow.Take(busy);
    EXPECT_EQ(slow.BaseWait(), milliseconds(90'000)); // the cap never makes it faster than the pause

    BackoffPace none(milliseconds(0), 7);
    EXPECT_EQ(none.Take(busy), "");
    EXPECT_EQ(none.Wait(), milliseconds(0));
}

// From a pause of 0 with a start, the wait grows from the start and comes back to 0 at the first answer.
TEST(BackoffPaceTest, growsFromItsStartWhenThePauseIsZero) {
    using std::chrono::milliseconds;
    const QueryReport busy{.outcome = QueryOutcome::ErrorStatus, .httpStatus = 503};
    BackoffPace pace(milliseconds(0), 7, milliseconds(1000));
    EXPECT_EQ(pace.Wait(), milliseconds(0));
    EXPECT_EQ(pace.Take(busy), "the service does not answer; waiting about 1 s between requests");
    EXPECT_GE(pace.Wait(), milliseconds(1000));
    EXPECT_LE(pace.Wait(), milliseconds(1250));
    EXPECT_EQ(pace.Take(QueryReport{.outcome = QueryOutcome::NoReply}),
              "the service does not answer; waiting about 2 s between requests");
    for (int i = 0; i < 20; ++i) {
        (void)pace.Take(busy);
    }
    EXPECT_EQ(pace.BaseWait(), kMaxBackoffWait);
    EXPECT_EQ(pace.Take(QueryReport{}), "the service answers again; back to a pause of 0 ms");
    EXPECT_EQ(pace.Wait(), milliseconds(0));
}

} // namespace
} // namespace morvane
