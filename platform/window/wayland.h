#pragma once

// What the window needs to know of a Wayland compositor before SDL meets it:
// whether it offers what a window with keys needs. SDL 2.26's Wayland driver
// takes the first seat for granted and crashes in its video start-up when the
// compositor has none (weston's headless backend, a kiosk with no input), so
// the compositor is asked first, on a connection of its own.

#include <string>

namespace velmox::platform {

// Connects to the compositor that WAYLAND_DISPLAY (and XDG_RUNTIME_DIR) name,
// lists its globals and disconnects. Empty when it offers a compositor, shared
// memory, an XDG shell, an output and a seat; else what is missing ("no seat:
// nothing to type on"), or why it cannot be reached. Waits for the compositor
// at most `timeout_ms` and never ends the process.
std::string WaylandShortfall(int timeout_ms);

}  // namespace velmox::platform
