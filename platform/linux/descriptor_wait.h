#pragma once

// Waiting, with a bound, for input on a few descriptors at once.

#include <chrono>
#include <initializer_list>

namespace velmox::platform {

// Waits at most `wait` (not at all when it is zero or less) until one of
// `descriptors` is readable; descriptors below 0 are left out, so with none
// left this is a plain sleep. Returns a mask with bit i set when the i-th
// descriptor is readable or hung up: 0 when the time ran out or a signal came.
unsigned WaitForReadable(std::initializer_list<int> descriptors, std::chrono::nanoseconds wait);

}  // namespace velmox::platform
