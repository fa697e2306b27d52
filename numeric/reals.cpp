#include "numeric/reals.h"

#include <cmath>

#include "frame/frame.h"

namespace velmox::numeric {

double FloorReal(double value) {
  // IEEE roundToIntegralTowardNegative: exact, and it leaves the rounding
  // direction of later arithmetic at nearest.
  return std::floor(value);
}

std::int16_t RoundToInt16(double value) {
  constexpr double kLowest = -32768.5;  // rounds to the even -32768
  constexpr double kBeyond = 32767.5;   // rounds to 32768
  if (!(value >= kLowest && value < kBeyond)) frame::RaiseFatal(frame::kOverflow);
  return static_cast<std::int16_t>(std::nearbyint(value));
}

Ordering CompareReals(double a, double b) {
  if (a < b) return Ordering::kLess;
  if (a > b) return Ordering::kGreater;
  return Ordering::kEqual;
}

}  // namespace velmox::numeric
