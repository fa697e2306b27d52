#pragma once

// The console's own access to the TextScreen and to the start-up owed to its
// first use; not for callers outside the console.

#include "console/text_screen.h"
#include "platform/pc/vga.h"

namespace velmox::console::internal {

TextScreen& MutableScreen();

// Takes the state over from the mode adopted at start-up, once in each run,
// before the first console operation reads or changes it.
void AdoptStartMode();

// Runs at the start of every console operation that touches the display: the
// first time in a run it marks the console as used and does what start-up
// owes it.
void DeferredStartUp();

platform::Vga& Adapter();

}  // namespace velmox::console::internal
