#include "platform/idle_policy.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_host.h"

namespace velmox::platform {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Clock = IdlePolicy::Clock;

// Empty checks back to back, each starting when the wait of the one before
// ran out plus `gap`: the waits they were given.
std::vector<nanoseconds> BackToBack(IdlePolicy& policy, int count, nanoseconds gap,
                                    Clock::time_point& now) {
  std::vector<nanoseconds> waits;
  for (int i = 0; i < count; ++i) {
    const nanoseconds wait = policy.EmptyCheck(now);
    waits.push_back(wait);
    now += wait + gap;
  }
  return waits;
}

TEST(IdlePolicy, BackToBackEmptyChecksWaitLongerUpToACap) {
  IdlePolicy policy;
  Clock::time_point now{};
  const auto waits = BackToBack(policy, 14, microseconds(20), now);
  EXPECT_EQ(waits[0], nanoseconds::zero()) << "a first empty check does not wait";
  EXPECT_EQ(waits[1], IdlePolicy::kFirstWait);
  for (std::size_t i = 2; i < waits.size(); ++i) {
    EXPECT_EQ(waits[i], std::min(waits[i - 1] * 2, IdlePolicy::kLongestWait)) << i;
  }
  EXPECT_EQ(waits.back(), IdlePolicy::kLongestWait);
  EXPECT_LE(IdlePolicy::kLongestWait, milliseconds(250));
}

// A cap beyond the quarter second is reached in one step from it, so that a
// display that waits cheaply for a key alone gets there within half a second;
// a cap below it stops the doubling there.
TEST(IdlePolicy, ALongerOrShorterCapTakesOverFromTheDoubling) {
  for (const nanoseconds cap : {nanoseconds(std::chrono::hours(1)), nanoseconds(milliseconds(4))}) {
    IdlePolicy policy;
    policy.SetLongestWait(cap);
    Clock::time_point now{};
    const auto waits = BackToBack(policy, 14, microseconds(20), now);
    nanoseconds total{};
    for (std::size_t i = 0; i + 1 < waits.size() && waits[i] < cap; ++i) total += waits[i];
    EXPECT_EQ(waits.back(), cap);
    EXPECT_LT(total, milliseconds(600)) << "time spent before the cap";
    for (std::size_t i = 1; i < waits.size(); ++i) EXPECT_LE(waits[i - 1], waits[i]) << i;
  }
}

TEST(IdlePolicy, AWaitThatEndedLateStillCountsAsBackToBack) {
  IdlePolicy policy;
  Clock::time_point now{};
  EXPECT_EQ(policy.EmptyCheck(now), nanoseconds::zero());
  now += microseconds(20);
  EXPECT_EQ(policy.EmptyCheck(now), IdlePolicy::kFirstWait);
  now += milliseconds(6);  // five milliseconds late
  policy.WaitEnded(now);
  now += microseconds(20);
  EXPECT_EQ(policy.EmptyCheck(now), IdlePolicy::kFirstWait * 2);
}

TEST(IdlePolicy, ChecksFarApartAreNotABusyLoop) {
  IdlePolicy policy;
  Clock::time_point now{};
  for (const nanoseconds wait : BackToBack(policy, 5, milliseconds(2), now)) {
    EXPECT_EQ(wait, nanoseconds::zero());
  }
}

TEST(IdlePolicy, AWaitEndedEarlyByInputStillCountsAsBackToBack) {
  IdlePolicy policy;
  Clock::time_point now{};
  BackToBack(policy, 4, microseconds(10), now);
  // The last wait was ended by input at once; the next check comes before
  // that wait would have run out.
  now -= milliseconds(3);
  EXPECT_GT(policy.EmptyCheck(now), nanoseconds::zero());
}

TEST(IdlePolicy, OtherWorkStartsTheWaitsAgain) {
  IdlePolicy policy;
  Clock::time_point now{};
  BackToBack(policy, 8, microseconds(10), now);
  policy.OtherWork();
  const auto waits = BackToBack(policy, 2, microseconds(10), now);
  EXPECT_EQ(waits[0], nanoseconds::zero());
  EXPECT_EQ(waits[1], IdlePolicy::kFirstWait);
}

TEST(IdlePolicy, ARepeatedClockReadingSleepsUntilTheNextHundredthAtMost) {
  struct Case {
    nanoseconds until_next;
    nanoseconds sleep;
  };
  for (const Case& c : std::vector<Case>{{milliseconds(3), milliseconds(3)},
                                         {milliseconds(40), milliseconds(10)},
                                         {nanoseconds::zero(), nanoseconds::zero()},
                                         {-milliseconds(1), nanoseconds::zero()}}) {
    IdlePolicy policy;
    const TimeReading time = velmox::testing::ReadingAt(7);
    EXPECT_EQ(policy.ClockRead({time, c.until_next}), nanoseconds::zero()) << "a new reading";
    policy.ClockReturned(time);
    EXPECT_EQ(policy.ClockRead({time, c.until_next}), c.sleep) << c.until_next.count();
  }
}

TEST(IdlePolicy, ANewHundredthIsOtherWork) {
  IdlePolicy policy;
  Clock::time_point now{};
  BackToBack(policy, 8, microseconds(10), now);
  EXPECT_EQ(policy.ClockRead({velmox::testing::ReadingAt(7), milliseconds(5)}),
            nanoseconds::zero());
  policy.ClockReturned(velmox::testing::ReadingAt(7));
  EXPECT_EQ(policy.EmptyCheck(now), nanoseconds::zero());
  // The same hundredth again is still polling, and leaves the checks alone.
  policy.ClockReturned(velmox::testing::ReadingAt(7));
  EXPECT_EQ(policy.EmptyCheck(now + microseconds(10)), IdlePolicy::kFirstWait);
}

// Where floor(10 x TimeOfDay) changes, as the clock's single-precision
// seconds make it: 0.70 s rounds to 0.699999988, so its tenth begins at
// 0.71 s; 0.10 s rounds up and begins on time; 86,399.90 s rounds to
// 86,399.8984375 and begins late; midnight begins a tenth.
TEST(IdlePolicy, TheCountOfTenthsChangesAtTheFirstOrSecondHundredthOfEachTenth) {
  struct Case {
    int hundredths;
    bool changes;
  };
  for (const Case& c : std::vector<Case>{{0, true},
                                         {1, false},
                                         {10, true},
                                         {11, false},
                                         {70, false},
                                         {71, true},
                                         {75, false},
                                         {4'320'000, true},
                                         {8'639'990, false},
                                         {8'639'991, true},
                                         {8'639'999, false}}) {
    EXPECT_EQ(IdlePolicy::TenthsChangeAt(c.hundredths), c.changes) << c.hundredths;
  }
  // Over the whole day: in each tenth exactly one of its first two hundredths,
  // the second at 345,598 of the 864,000 tenths, and never any other.
  int late = 0;
  int elsewhere = 0;
  for (int tenth = 0; tenth < 864'000; ++tenth) {
    const bool first = IdlePolicy::TenthsChangeAt(tenth * 10);
    const bool second = IdlePolicy::TenthsChangeAt(tenth * 10 + 1);
    ASSERT_NE(first, second) << tenth;
    late += second ? 1 : 0;
    for (int rest = 2; rest < 10; ++rest)
      elsewhere += IdlePolicy::TenthsChangeAt(tenth * 10 + rest);
  }
  EXPECT_EQ(late, 345'598);
  EXPECT_EQ(elsewhere, 0);
}

}  // namespace
}  // namespace velmox::platform
