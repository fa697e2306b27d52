#include "numeric/clock.h"

#include "frame/startup_state.h"
#include "numeric/arithmetic.h"
#include "platform/machine.h"

namespace velmox::numeric {

float TimeOfDay() {
  const platform::TimeReading now = frame::Machine().GetTime();
  const int minutes = now.hour * 60 + now.minute;
  double value = Multiply(minutes, 60.0);
  value = Add(value, now.second);
  value = Multiply(value, 100.0);
  value = Add(value, now.hundredths);
  // One division in double precision, one rounding to single.
  return ToSingle(Divide(value, 100.0));
}

}  // namespace velmox::numeric
