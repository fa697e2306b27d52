// The machine's plain sleep, in the browser: a sleep that lets the page run
// (its events, its drawing) stands in for it; a key event may end it early,
// as a signal may end the native one.

#include "platform/linux/monotonic_sleep.h"

#include "platform/browser/browser_host.h"

namespace velmox::platform {

void SleepMonotonic(std::chrono::nanoseconds wait) {
  if (wait > std::chrono::nanoseconds::zero()) {
    velmox_browser_wait(
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
  }
}

}  // namespace velmox::platform
