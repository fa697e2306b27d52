#pragma once

namespace velmox::demo {

// The module VELMOX: the title screen, a wait for a key, then one random
// character in a random colour each tenth of a second until a key is pressed.
// Ends by EndProgram; never returns.
[[noreturn]] void RunVelmoxModule();

}  // namespace velmox::demo
