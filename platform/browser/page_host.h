#pragma once

// The machine's host in the browser. A page has no descriptors to wait on
// (the machine waits on them only while no display is open, which in the page
// is before the picture comes and after it has gone), and a plain sleep would
// stop the page. A sleep that lets the page run (its events, its drawing)
// stands in for both waits; a key event may end it early, as a signal may end
// the native ones.

#include "platform/host.h"

namespace velmox::platform {

class PageHost final : public Host {
 public:
  // A wait this long or longer sleeps until a key event alone.
  static constexpr std::chrono::nanoseconds kUntilKey = std::chrono::hours(24);

  Clock::time_point Now() override;
  Readiness Wait(std::span<const Watch> watches, std::chrono::nanoseconds wait) override;
  void Sleep(std::chrono::nanoseconds wait) override;
};

}  // namespace velmox::platform
