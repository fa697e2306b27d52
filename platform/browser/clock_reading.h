#pragma once

// The page's local time as MS-DOS gives it: pure, so that it is tested
// natively as well.

#include "platform/dos.h"

namespace velmox::platform {

// One reading of the local time from milliseconds since local midnight (with
// their fraction): the four fields of the whole hundredths, and how long
// until the next hundredth begins.
ClockReading ClockReadingAt(double milliseconds_of_day);

}  // namespace velmox::platform
