/*
 * Forwards each call to the clock or a wait helper and keeps no state.
 */
#include "platform/linux/linux_host.h"

#include "platform/linux/descriptor_wait.h"
#include "platform/linux/monotonic_sleep.h"

namespace velmox::platform {

Host::Clock::time_point LinuxHost::Now() { return Clock::now(); }

// With a descriptor below 0 this is a plain sleep that returns false.
bool LinuxHost::WaitForInput(int descriptor, std::chrono::nanoseconds wait) {
  return WaitForReadable({descriptor}, wait) != 0;
}

void LinuxHost::Sleep(std::chrono::nanoseconds wait) { SleepMonotonic(wait); }

}  // namespace velmox::platform
