/*
 * Splits a time of day into clock fields by counting whole hundredths, and measures what remains
 * of the current one.
 */
#include "platform/browser/clock_reading.h"

#include <cmath>

namespace velmox::platform {

ClockReading ClockReadingAt(double milliseconds_of_day) {
  constexpr double kMillisecondsPerHundredth = 10.0;
  const double hundredths = std::floor(milliseconds_of_day / kMillisecondsPerHundredth);
  const auto count = static_cast<long>(hundredths);
  ClockReading reading;
  reading.time.hundredths = static_cast<std::uint8_t>(count % 100);
  reading.time.second = static_cast<std::uint8_t>(count / 100 % 60);
  reading.time.minute = static_cast<std::uint8_t>(count / 6000 % 60);
  reading.time.hour = static_cast<std::uint8_t>(count / 360000 % 24);
  // At 1234.5 ms the count is 123, giving second 1 and hundredth 23, with 5.5 ms left. The extra
  // nanosecond makes up for the cast's truncation.
  const double left = (hundredths + 1) * kMillisecondsPerHundredth - milliseconds_of_day;
  reading.until_next_hundredth = std::chrono::nanoseconds(static_cast<long long>(left * 1e6) + 1);
  return reading;
}

}  // namespace velmox::platform
