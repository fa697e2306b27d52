/*
 * Sleeps for a relative span in one call, not resumed after a signal.
 */
#include "platform/linux/monotonic_sleep.h"

#include <ctime>

namespace velmox::platform {

void SleepMonotonic(std::chrono::nanoseconds wait) {
  if (wait <= std::chrono::nanoseconds::zero()) return;
  const auto nanos = wait.count();
  // 1.5 s becomes 1 s and 500,000,000 ns; tv_nsec must stay below one second.
  const timespec span{.tv_sec = static_cast<time_t>(nanos / 1'000'000'000),
                      .tv_nsec = static_cast<long>(nanos % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &span, nullptr);
}

}  // namespace velmox::platform
