#include "platform/browser/page_host.h"

#include <algorithm>

#include "platform/browser/browser_host.h"

namespace velmox::platform {

Host::Clock::time_point PageHost::Now() { return Clock::now(); }

Readiness PageHost::Wait(std::span<const Watch> /*watches*/, std::chrono::nanoseconds wait) {
  Sleep(wait);
  return 0;
}

void PageHost::Sleep(std::chrono::nanoseconds wait) {
  if (wait <= std::chrono::nanoseconds::zero()) return;
  // A day or more is a wait for a key event alone; else at least one
  // millisecond, rounded up, so that a wait never ends before its time.
  if (wait >= kUntilKey) {
    velmox_browser_wait(-1);
    return;
  }
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  velmox_browser_wait(static_cast<int>(std::clamp<long long>(milliseconds, 1, 1'000'000)));
}

}  // namespace velmox::platform
