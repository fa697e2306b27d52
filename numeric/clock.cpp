#include "numeric/clock.h"

#include "frame/startup_state.h"

namespace velmox::numeric {

float TimeOfDay() {
  const platform::TimeReading now = frame::Machine().GetTime();
  const int minutes = now.hour * 60 + now.minute;
  double value = minutes * 60.0;
  value += now.second;
  value *= 100.0;
  value += now.hundredths;
  // One division in double precision, one rounding to single.
  return static_cast<float>(value / 100.0);
}

}  // namespace velmox::numeric
