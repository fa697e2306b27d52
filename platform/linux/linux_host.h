#pragma once

// The machine's host on Linux: the monotonic clock, ppoll on a few descriptors,
// clock_nanosleep.

#include "platform/host.h"

namespace velmox::platform {

class LinuxHost final : public Host {
 public:
  Clock::time_point Now() override;
  Readiness Wait(std::span<const Watch> watches, std::chrono::nanoseconds wait) override;
  void Sleep(std::chrono::nanoseconds wait) override;
};

}  // namespace velmox::platform
