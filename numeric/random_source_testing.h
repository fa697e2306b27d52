#pragma once

namespace velmox::numeric::testing {

// Puts the generator back into its program-start state, for tests that run
// the program more than once in one process.
void RestartRandomSource();

}  // namespace velmox::numeric::testing
