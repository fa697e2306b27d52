#pragma once

// What the window needs to know of a Wayland compositor before SDL meets it:
// whether it offers what a window with keys needs. SDL 2.26's Wayland driver
// takes the first seat for granted and crashes in its video start-up when the
// compositor has none (weston's headless backend, a kiosk with no input), so
// the compositor is asked first, on a connection of its own. And once the
// window is open, whether SDL's connection to the compositor still holds,
// and what to wait on for its events.

#include <string>

struct wl_display;

namespace velmox::platform {

// Connects to the compositor that WAYLAND_DISPLAY (and XDG_RUNTIME_DIR) name,
// lists its globals and disconnects. Empty when it offers a compositor, shared
// memory, an XDG shell, an output and a seat; else what is missing ("no seat:
// nothing to type on"), or why it cannot be reached. Waits for the compositor
// at most `timeout_ms` and never ends the process.
std::string WaylandShortfall(int timeout_ms);

// Whether the connection `display` (SDL's) has broken: the compositor ended
// or dropped the client. SDL reports such a loss as a request to quit.
bool WaylandConnectionLost(wl_display* display);

// The descriptor of the connection `display`, to wait on for its events.
int WaylandDescriptor(wl_display* display);

// Whether events already read off `display` wait to be dispatched; else it
// is ready to be waited on, what it had to send sent.
bool WaylandEventsQueued(wl_display* display);

}  // namespace velmox::platform
