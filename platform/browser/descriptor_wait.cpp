// The machine's bounded wait on descriptors, in the browser: a page has no
// descriptors to wait on, and the machine waits there only while no display
// is open, which in the page is before the picture comes and after it has
// gone. A sleep that keeps the page responsive stands in for it.

#include "platform/linux/descriptor_wait.h"

#include "platform/browser/browser_host.h"

namespace velmox::platform {

unsigned WaitForReadable(std::initializer_list<int> /*descriptors*/,
                         std::chrono::nanoseconds wait) {
  if (wait > std::chrono::nanoseconds::zero()) {
    velmox_browser_wait(
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
  }
  return 0;
}

}  // namespace velmox::platform
