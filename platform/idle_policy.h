#pragma once

// How long a poll of the system may wait, decided from what the system did
// just before. The system's two waits are busy loops: one checks for a key
// over and over, the other reads the clock over and over. Such a loop can be
// made cheap the way a hypervisor's halt polling makes a polling guest cheap:
//
// - An empty key check that follows another within a millisecond may wait
//   for input, since a key ends the wait at once: the first wait is short and
//   each one after it twice as long, up to a cap, for as long as the checks
//   stay empty. Any sign of other work (output, a clock read that found a new
//   hundredth, a mode switch, a key) makes the next empty check a first one
//   again, which does not wait at all.
// - A clock read that finds the same hundredth as the read just before it may
//   sleep until the next hundredth, and never longer, before it reads again.
//
// What a person sees does not change: every character still appears right
// after its tenth of a second begins, and a key is still noticed at once.
// Pure: it reads no clock of its own, so it is the same on every host.

#include <chrono>
#include <optional>

#include "platform/dos.h"

namespace velmox::platform {

class IdlePolicy {
 public:
  using Clock = std::chrono::steady_clock;

  // An empty check that starts this soon after the last one's wait ran out
  // is part of a busy loop.
  static constexpr std::chrono::nanoseconds kBusyGap = std::chrono::milliseconds(1);
  // The wait of the second empty check in a row, and the longest wait by default.
  static constexpr std::chrono::nanoseconds kFirstWait = std::chrono::milliseconds(1);
  static constexpr std::chrono::nanoseconds kLongestWait = std::chrono::milliseconds(250);
  // The longest sleep of a clock read: one hundredth.
  static constexpr std::chrono::nanoseconds kLongestClockSleep = std::chrono::milliseconds(10);

  // A key check at `now` that found no key waiting: how long it may wait for
  // one (zero: not at all).
  std::chrono::nanoseconds EmptyCheck(Clock::time_point now);

  // The wait of the last empty check ended at `now`, which may be later than
  // it was planned to: the next check is measured from here.
  void WaitEnded(Clock::time_point now) {
    if (last_check_end_) last_check_end_ = now;
  }

  // A clock read that found `reading`: how long to sleep before reading the
  // clock again (zero: the reading is new, return it). A new hundredth counts
  // as other work.
  std::chrono::nanoseconds ClockRead(const ClockReading& reading);

  // Other work than polling: output, a mode switch, a key found.
  void OtherWork();

  // The cap of the key checks' waits, kLongestWait unless set. A cap beyond
  // kLongestWait is the wait after the first kLongestWait: a display whose
  // waits cost nothing until input comes (the browser's) then waits for a key
  // alone, after a quarter of a second of checks that found none.
  void SetLongestWait(std::chrono::nanoseconds longest) { longest_wait_ = longest; }

 private:
  // When the wait of the last empty check ran out, and how long the next may be.
  std::optional<Clock::time_point> last_check_end_;
  std::chrono::nanoseconds next_wait_ = std::chrono::nanoseconds::zero();
  std::optional<TimeReading> last_time_;
  std::chrono::nanoseconds longest_wait_ = kLongestWait;
};

}  // namespace velmox::platform
