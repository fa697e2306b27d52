#include "platform/idle_policy.h"

#include <algorithm>
#include <cmath>

namespace velmox::platform {

using std::chrono::nanoseconds;

namespace {

constexpr int kHundredthsPerDay = 24 * 60 * 60 * 100;

int HundredthsOfDay(const TimeReading& time) {
  const int hundredths =
      ((time.hour * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
  return hundredths % kHundredthsPerDay;
}

// floor(10 x TimeOfDay) at a hundredth of the day: the seconds rounded to
// single precision, times ten formed exactly, then the floor.
int TenthsAt(int hundredths) {
  const auto seconds = static_cast<float>(hundredths / 100.0);
  return static_cast<int>(std::floor(static_cast<double>(seconds) * 10.0));
}

// Hundredths from `hundredths` to the next one where the count of tenths
// changes: at most eleven, since every tenth's count begins at its first or
// second hundredth.
int HundredthsToNextChange(int hundredths) {
  constexpr int kFarthest = 11;
  for (int ahead = 1; ahead < kFarthest; ++ahead) {
    if (IdlePolicy::TenthsChangeAt((hundredths + ahead) % kHundredthsPerDay)) return ahead;
  }
  return kFarthest;
}

}  // namespace

bool IdlePolicy::TenthsChangeAt(int hundredths) {
  const int before = (hundredths + kHundredthsPerDay - 1) % kHundredthsPerDay;
  return TenthsAt(hundredths) != TenthsAt(before);
}

nanoseconds IdlePolicy::EmptyCheck(Clock::time_point now) {
  EndClockWait();
  const bool busy = last_check_end_.has_value() && now - *last_check_end_ < kBusyGap;
  const nanoseconds wait = busy ? next_wait_ : nanoseconds::zero();
  // Doubling up to kLongestWait; a longer cap is reached from there at once.
  const nanoseconds next = wait >= kLongestWait ? longest_wait_ : std::min(wait * 2, kLongestWait);
  next_wait_ = busy ? std::min(next, longest_wait_) : kFirstWait;
  last_check_end_ = now + wait;
  return wait;
}

nanoseconds IdlePolicy::ClockRead(const ClockReading& reading) const {
  if (last_time_ != reading.time) return nanoseconds::zero();
  const nanoseconds step =
      std::clamp(reading.until_next_hundredth, nanoseconds::zero(), kHundredth);
  if (waits_seen_ < kWaitsToTrust || step == nanoseconds::zero()) return step;
  // The first read of a wait finds the hundredth at which the last one ended:
  // the count of tenths it gives is this wait's mark, to be had at once.
  if (wait_reads_ == 0) return nanoseconds::zero();
  if (waits_since_check_ >= kWaitsBetweenChecks && !wait_passed_steady_hundredth_) return step;
  return step + (HundredthsToNextChange(HundredthsOfDay(reading.time)) - 1) * kHundredth;
}

void IdlePolicy::ClockReturned(const TimeReading& reading) {
  const int tenths = TenthsAt(HundredthsOfDay(reading));
  if (last_time_ != reading) {
    ResetKeyWaits();
    if (wait_reads_ > 0 && tenths == last_tenths_) wait_passed_steady_hundredth_ = true;
  }
  // Whether the count changed since the read before, within the wait; a host
  // that was slow to run the program may have let several hundredths go by.
  wait_tenths_changed_ = wait_reads_ > 0 && tenths != last_tenths_;
  last_time_ = reading;
  last_tenths_ = tenths;
  wait_reads_ = std::min(wait_reads_ + 1, 2);
}

void IdlePolicy::EndClockWait() {
  if (wait_reads_ == 0) return;
  if (wait_reads_ < 2 || !wait_tenths_changed_) {
    // Not a wait for the count of tenths: hundredth steps from here on.
    waits_seen_ = 0;
    waits_since_check_ = 0;
  } else if (wait_passed_steady_hundredth_) {
    waits_seen_ = std::min(waits_seen_ + 1, kWaitsToTrust);
    waits_since_check_ = 0;
  } else {
    waits_since_check_ = std::min(waits_since_check_ + 1, kWaitsBetweenChecks);
  }
  wait_reads_ = 0;
  wait_passed_steady_hundredth_ = false;
}

void IdlePolicy::OtherWork() {
  EndClockWait();
  ResetKeyWaits();
}

void IdlePolicy::ResetKeyWaits() {
  last_check_end_.reset();
  next_wait_ = nanoseconds::zero();
}

}  // namespace velmox::platform
