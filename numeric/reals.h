#pragma once

// Conversions and comparison of reals under the system's arithmetic settings:
// double precision as the working precision, rounding to nearest with ties to
// even.

#include <cstdint>

namespace velmox::numeric {

enum class Ordering { kLess, kEqual, kGreater };

// The greatest whole number not above `value`, at its full working precision.
double FloorReal(double value);

// `value` rounded to the nearest whole number, ties to even, as a signed
// 16-bit integer; outside -32768.5 up to but not including 32767.5 it is run
// error 6, "Overflow".
std::int16_t RoundToInt16(double value);

// The exact relation of `a` to `b`; -0 and +0 are equal.
Ordering CompareReals(double a, double b);

}  // namespace velmox::numeric
