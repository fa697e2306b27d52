#pragma once

// What the machine needs from the host beyond MS-DOS: the monotonic clock, a
// bounded wait for input on a few descriptors at once, and a plain sleep.
// Each host implements it (`LinuxHost` in platform/linux, `PageHost` in the
// browser); the machine knows no host but through this, and the displays
// read the time only as the machine hands it to them.

#include <chrono>
#include <span>

namespace velmox::platform {

// What a wait watches a descriptor for: input to read (or a hang-up).
inline constexpr unsigned kReadable = 1;

struct Watch {
  int fd = -1;
  unsigned events = kReadable;
};

// What a wait found: bit i set when the i-th descriptor watched is ready.
using Readiness = unsigned;

class Host {
 public:
  using Clock = std::chrono::steady_clock;

  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  virtual ~Host() = default;

  // The host's monotonic clock.
  virtual Clock::time_point Now() = 0;

  // Waits at most `wait` (not at all when it is zero or less) until one of
  // `watches` is ready; descriptors below 0 are left out, so with none left
  // this is a plain sleep. Returns which are ready: none when the time ran
  // out or the wait was cut short (a signal, a key event in the page).
  virtual Readiness Wait(std::span<const Watch> watches, std::chrono::nanoseconds wait) = 0;

  // Sleeps for `wait` (not at all when it is zero or less), watching no
  // input; the host may end it early.
  virtual void Sleep(std::chrono::nanoseconds wait) = 0;
};

}  // namespace velmox::platform
