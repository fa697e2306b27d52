/*
 * Forwards the machine's clock reads, descriptor waits and sleeps to the monotonic clock and two
 * helpers, keeping no state between calls.
 */
#include "platform/linux/linux_host.h"

#include "platform/linux/descriptor_wait.h"
#include "platform/linux/monotonic_sleep.h"

namespace velmox::platform {

Host::Clock::time_point LinuxHost::Now() { return Clock::now(); }

Readiness LinuxHost::Wait(std::span<const Watch> watches, std::chrono::nanoseconds wait) {
  return WaitForReady(watches, wait);
}

// Arriving input does not cut this short; Machine::GetTime caps it at a hundredth.
void LinuxHost::Sleep(std::chrono::nanoseconds wait) { SleepMonotonic(wait); }

}  // namespace velmox::platform
