#include "numeric/arithmetic.h"

#include <cmath>

#include "frame/frame.h"

namespace velmox::numeric {

namespace {

// Half a unit in the last place above the largest single, 2^128 - 2^103:
// from here on rounding to nearest gives infinity (the tie goes to the even
// neighbour, which is infinity).
constexpr double kSingleOverflow = 0x1.ffffffp127;

// No operand is ever a NaN or an infinity, since none can be formed: a result
// that is one came from an invalid operation or an overflow.
double Finite(double result) {
  if (!std::isfinite(result)) frame::RaiseFatal(frame::kOverflow);
  return result;
}

}  // namespace

double Add(double a, double b) { return Finite(a + b); }

double Multiply(double a, double b) { return Finite(a * b); }

double Divide(double a, double b) {
  if (b == 0) frame::RaiseFatal(a == 0 ? frame::kOverflow : frame::kDivisionByZero);
  return Finite(a / b);
}

float ToSingle(double value) {
  if (!(std::fabs(value) < kSingleOverflow)) frame::RaiseFatal(frame::kOverflow);
  return static_cast<float>(value);
}

}  // namespace velmox::numeric
