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
  Clock::time_point Now() override;
  bool WaitForInput(int descriptor, std::chrono::nanoseconds wait) override;
  void Sleep(std::chrono::nanoseconds wait) override;
};

}  // namespace velmox::platform
