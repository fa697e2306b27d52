// The machine's two host waits, in the browser: a page has no descriptors to
// wait on (the machine waits on them only while no display is open, which in
// the page is before the picture comes and after it has gone), and a plain
// sleep would stop the page. A sleep that lets the page run (its events, its
// drawing) stands in for both; a key event may end it early, as a signal may
// end the native ones.

#include "platform/browser/browser_host.h"
#include "platform/linux/descriptor_wait.h"
#include "platform/linux/monotonic_sleep.h"

namespace velmox::platform {

namespace {

void SleepPage(std::chrono::nanoseconds wait) {
  if (wait > std::chrono::nanoseconds::zero()) {
    velmox_browser_wait(
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
  }
}

}  // namespace

unsigned WaitForReadable(std::initializer_list<int> /*descriptors*/,
                         std::chrono::nanoseconds wait) {
  SleepPage(wait);
  return 0;
}

void SleepMonotonic(std::chrono::nanoseconds wait) { SleepPage(wait); }

}  // namespace velmox::platform
