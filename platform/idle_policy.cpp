#include "platform/idle_policy.h"

#include <algorithm>

namespace velmox::platform {

using std::chrono::nanoseconds;

nanoseconds IdlePolicy::EmptyCheck(Clock::time_point now) {
  const bool busy = last_check_end_.has_value() && now - *last_check_end_ < kBusyGap;
  const nanoseconds wait = busy ? next_wait_ : nanoseconds::zero();
  // Doubling up to kLongestWait; a longer cap is reached from there at once.
  const nanoseconds next = wait >= kLongestWait ? longest_wait_ : std::min(wait * 2, kLongestWait);
  next_wait_ = busy ? std::min(next, longest_wait_) : kFirstWait;
  last_check_end_ = now + wait;
  return wait;
}

nanoseconds IdlePolicy::ClockRead(const ClockReading& reading) {
  if (last_time_ == reading.time) {
    return std::clamp(reading.until_next_hundredth, nanoseconds::zero(), kLongestClockSleep);
  }
  last_time_ = reading.time;
  OtherWork();
  return nanoseconds::zero();
}

void IdlePolicy::OtherWork() {
  last_check_end_.reset();
  next_wait_ = nanoseconds::zero();
}

}  // namespace velmox::platform
