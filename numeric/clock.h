#pragma once

// Clock: the local time of day as single-precision seconds since midnight.

namespace velmox::numeric {

// From 0 up to 86,399.9921875; the single nearest to the hundredths since
// midnight over 100. Never waits for the clock to change.
float TimeOfDay();

}  // namespace velmox::numeric
