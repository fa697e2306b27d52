#pragma once

// The system's own real arithmetic, in the working precision (double), with
// its reported faults found by the operations themselves: an invalid
// operation or an overflow is run error 6, "Overflow", a division by zero run
// error 11, "Division by zero". Underflow and inexact results pass silently.
// No operation relies on the processor's traps or on the floating-point
// flags, so the results are the same on every target, and whatever code
// outside the system does with the flags never reaches it.

namespace velmox::numeric {

double Add(double a, double b);
double Multiply(double a, double b);
// Zero over zero is an invalid operation (6); anything else over zero is a
// division by zero (11).
double Divide(double a, double b);

// `value` rounded to single precision, to nearest; a value that rounds beyond
// the largest single is an overflow (6).
float ToSingle(double value);

}  // namespace velmox::numeric
