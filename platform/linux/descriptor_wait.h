#pragma once

// Waiting, with a bound, for input on a few descriptors at once.

#include <chrono>
#include <initializer_list>
#include <span>

#include "platform/host.h"

namespace velmox::platform {

// Waits at most `wait` (not at all when it is zero or less) until one of
// `descriptors` is readable; descriptors below 0 are left out, so with none
// left this is a plain sleep. Returns a mask with bit i set when the i-th
// descriptor is readable or hung up: 0 when the time ran out or a signal came.
unsigned WaitForReadable(std::initializer_list<int> descriptors, std::chrono::nanoseconds wait);
// The same for what `watches` name, each for its events.
Readiness WaitForReady(std::span<const Watch> watches, std::chrono::nanoseconds wait);

// A wait of WaitForReadable out of `budget`, which loses the time it took:
// the bound of a run of waits for one answer (a terminal's, a compositor's).
unsigned WaitWithinBudget(std::initializer_list<int> descriptors, std::chrono::nanoseconds& budget);

}  // namespace velmox::platform
