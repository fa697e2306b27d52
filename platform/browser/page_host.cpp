/*
 * Reads the steady clock and serves both waits with one page wait in whole milliseconds, the input
 * wait going through Sleep.
 */
#include "platform/browser/page_host.h"

#include "platform/browser/browser_host.h"

namespace velmox::platform {

Host::Clock::time_point PageHost::Now() { return Clock::now(); }

bool PageHost::WaitForInput(int /*descriptor*/, std::chrono::nanoseconds wait) {
  Sleep(wait);
  return false;
}

void PageHost::Sleep(std::chrono::nanoseconds wait) {
  if (wait > std::chrono::nanoseconds::zero()) {
    // Rounded up, so 1 ns waits 1 ms, not 0.
    velmox_browser_wait(
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
  }
}

}  // namespace velmox::platform
