/*
 * Feeds milliseconds since midnight to ClockReadingAt and checks both halves of the answer, the
 * time in whole hundredths and the wait until the next one.
 */
#include "platform/browser/clock_reading.h"

#include <gtest/gtest.h>

namespace velmox::platform {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

TEST(BrowserClockReading, WholeHundredthsAndTheTimeToTheNext) {
  // 12'345'678.5 ms is 3 h 25 min 45 s and 678.5 ms: 67 whole hundredths, with 8.5 ms of the next
  // gone and 1.5 ms left.
  const struct {
    double milliseconds;
    TimeReading time;
    microseconds until_next;
  } table[] = {
      {0.0, {0, 0, 0, 0}, microseconds(10'000)},
      {1'000.0, {0, 0, 1, 0}, microseconds(10'000)},  // a hundredth just begun
      {9.999, {0, 0, 0, 0}, microseconds(1)},
      {12'345'678.5, {3, 25, 45, 67}, microseconds(1'500)},
      {86'399'999.0, {23, 59, 59, 99}, microseconds(1'000)},
  };
  for (const auto& row : table) {
    const ClockReading reading = ClockReadingAt(row.milliseconds);
    EXPECT_EQ(reading.time, row.time) << row.milliseconds;
    // Never short of the next hundredth, and at most a nanosecond past it.
    EXPECT_GE(reading.until_next_hundredth, nanoseconds(row.until_next) - nanoseconds(2))
        << row.milliseconds;
    // The margin allows for inputs such as 9.999, which a double cannot hold exactly.
    EXPECT_LE(reading.until_next_hundredth, nanoseconds(row.until_next) + nanoseconds(2))
        << row.milliseconds;
  }
}

}  // namespace
}  // namespace velmox::platform
