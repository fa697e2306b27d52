#pragma once

// What the machine needs from the host beyond MS-DOS: the monotonic clock, a
// bounded wait for input on one descriptor, and a plain sleep. Each host
// implements it (`LinuxHost` in platform/linux, `PageHost` in the browser);
// the machine knows no host but through this.

#include <chrono>

namespace velmox::platform {

class Host {
 public:
  using Clock = std::chrono::steady_clock;

  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  virtual ~Host() = default;

  // The host's monotonic clock.
  virtual Clock::time_point Now() = 0;

  // Waits at most `wait` (not at all when it is zero or less) until
  // `descriptor` is readable or hung up; with -1 it watches none. Returns
  // whether it is: false when the time ran out or the wait was cut short (a
  // signal, a key event in the page).
  virtual bool WaitForInput(int descriptor, std::chrono::nanoseconds wait) = 0;

  // Sleeps for `wait` (not at all when it is zero or less), watching no
  // input; the host may end it early.
  virtual void Sleep(std::chrono::nanoseconds wait) = 0;
};

}  // namespace velmox::platform
