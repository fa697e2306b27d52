#include "numeric/random_source.h"

#include "numeric/arithmetic.h"
#include "numeric/random_source_testing.h"

namespace velmox::numeric {

namespace {

// The generator's state, owned by this module alone.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::uint32_t random_state = kRandomStart;

}  // namespace

float NextRandom() {
  random_state = (random_state * kRandomMultiplier + kRandomIncrement) & (kRandomModulus - 1);
  // Every 24-bit whole number over 2^24 is a single-precision number: exact.
  return ToSingle(Divide(random_state, kRandomModulus));
}

namespace testing {

void RestartRandomSource() { random_state = kRandomStart; }

}  // namespace testing

}  // namespace velmox::numeric
