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
//   sleep until the next hundredth before it reads again.
// - The system's clock wait reads the clock until its count of tenths
//   (floor(10 x TimeOfDay), the seconds rounded to single precision) changes.
//   That count changes only at the first hundredth of a tenth, or at its
//   second for the tenths that begin one hundredth late in single precision.
//   Once the clock waits have been seen to go on past new hundredths with the
//   same count and to end only at a reading that changed it, a repeated
//   reading within a wait sleeps straight to the next hundredth where the
//   count changes: one wake-up per character. Every few waits one takes a
//   single hundredth step first, to see that the wait still goes on past a
//   hundredth with the same count; a wait that ends at a reading that did not
//   change the count, or a lone clock read, puts the policy back to hundredth
//   steps at once. (A wait ending several hundredths after a change, on a
//   host slow to run the program, ended where the count changed for it.)
//   A clock wait is the run of reads between two other things the system
//   does (a key check, output); once the long sleeps are taken, its first
//   read, the mark, is returned at once.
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
  // One hundredth of a second: the longest sleep of a clock read in
  // hundredth steps.
  static constexpr std::chrono::nanoseconds kHundredth = std::chrono::milliseconds(10);
  // Waits seen to pass a hundredth where the count of tenths does not change
  // and to end where it does, in a row, before a wait sleeps to the next such
  // hundredth; and how often a wait takes one hundredth step first after that:
  // each such step is a wake-up more, and a wait that would end elsewhere is
  // found by the next one, here within ten seconds of tenths waits.
  static constexpr int kWaitsToTrust = 10;
  static constexpr int kWaitsBetweenChecks = 99;

  // A key check at `now` that found no key waiting: how long it may wait for
  // one (zero: not at all).
  std::chrono::nanoseconds EmptyCheck(Clock::time_point now);

  // The wait of the last empty check ended at `now`, which may be later than
  // it was planned to: the next check is measured from here.
  void WaitEnded(Clock::time_point now) {
    if (last_check_end_) last_check_end_ = now;
  }

  // A clock read for the system found `reading`: how long to sleep before
  // reading the clock again (zero: return it as it is).
  std::chrono::nanoseconds ClockRead(const ClockReading& reading) const;
  // The reading handed to the system. A new hundredth counts as other work
  // for the key checks.
  void ClockReturned(const TimeReading& reading);

  // Other work than polling: output, a mode switch, a key found. It ends a
  // clock wait, as an empty key check does.
  void OtherWork();

  // Whether the hundredth `hundredths` (since midnight) is one where the
  // count of tenths floor(10 x TimeOfDay) changes.
  static bool TenthsChangeAt(int hundredths);

  // The cap of the key checks' waits, kLongestWait unless set. A cap beyond
  // kLongestWait is the wait after the first kLongestWait: a display whose
  // waits cost nothing until input comes (the browser's) then waits for a key
  // alone, after a quarter of a second of checks that found none.
  void SetLongestWait(std::chrono::nanoseconds longest) { longest_wait_ = longest; }

 private:
  // The key checks' waits start again from none.
  void ResetKeyWaits();
  // The reads since the last other work are over: judges them as a clock
  // wait.
  void EndClockWait();

  // When the wait of the last empty check ran out, and how long the next may be.
  std::optional<Clock::time_point> last_check_end_;
  std::chrono::nanoseconds next_wait_ = std::chrono::nanoseconds::zero();
  std::chrono::nanoseconds longest_wait_ = kLongestWait;

  // The last reading handed to the system and its count of tenths, and the
  // clock wait it belongs to: its reads so far, whether it went on past a new
  // hundredth with the same count, and whether its last read changed the count.
  std::optional<TimeReading> last_time_;
  int last_tenths_ = 0;
  int wait_reads_ = 0;
  bool wait_passed_steady_hundredth_ = false;
  bool wait_tenths_changed_ = false;  // at its last read
  // Waits in a row that passed such a hundredth and ended where the count
  // changes (up to kWaitsToTrust), and waits since the last one that showed it.
  int waits_seen_ = 0;
  int waits_since_check_ = 0;
};

}  // namespace velmox::platform
