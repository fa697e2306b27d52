#pragma once

// What start-up finds and the shut-down puts back, with the two console flags
// that the console reads. One record for the whole process, owned by the frame.

#include <cstdint>

#include "platform/machine.h"

namespace velmox::frame {

struct StartupState {
  platform::Machine* machine = nullptr;
  std::uint64_t run = 0;  // counts the runs of this process, so state can tell a new one

  // The display as found, adopted as the current screen mode without switching.
  std::uint8_t hardware_mode = 0;
  std::int16_t start_mode = 0;  // the screen-mode number of hardware_mode
  bool colour_flag = false;     // start modes 0 and 1: bit 0 of the hardware mode
  std::uint8_t columns = 0;
  std::uint8_t rows = 0;
  std::uint8_t page = 0;  // shown at start-up; active and visual page at the end
  std::uint16_t cursor_shape = 0;

  // Owed to the first console operation that touches the display.
  bool owes_mode_switch = false;  // adopted mode or geometry differs from the display's
  bool owes_scroll = false;       // the cursor stood on the display's last row

  bool enhanced_keyboard = false;  // the keyboard poll uses the enhanced services
  bool ctrl_c_checking = false;    // as found; off for the whole run
  bool stdin_is_console = false;
  bool stdout_is_console = false;
  bool console_used = false;
};

// Read access for the console and the number services.
const StartupState& Startup();

// The machine the program runs on.
platform::Machine& Machine();

// Set by the first console operation that touches the display.
void MarkConsoleUsed();

}  // namespace velmox::frame
