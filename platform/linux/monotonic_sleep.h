#pragma once

// A plain sleep on the monotonic clock, watching no descriptor: the cheapest
// way for a process to give up the processor for a moment.

#include <chrono>

namespace velmox::platform {

// Sleeps for `wait` (not at all when it is zero or less); a signal may end
// the sleep early.
void SleepMonotonic(std::chrono::nanoseconds wait);

}  // namespace velmox::platform
