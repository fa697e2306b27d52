#pragma once

// One service of the open display: it presents, then one wait on the
// descriptors it names and the caller's other input together, and the pump of
// what that wait marked. The machine serves its display so (Machine::Service);
// the displays' own tests do the same with a host of their own.

#include <chrono>
#include <optional>

#include "platform/display.h"
#include "platform/fresh_look.h"
#include "platform/host.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/vga.h"

namespace velmox::platform {

struct ServiceRequest {
  // How long to wait at most for a key or the other input.
  std::chrono::nanoseconds wait{};
  // The other input (the terminal on standard input, redirected standard
  // input), or -1.
  int extra_fd = -1;
  // When the wait is to end at the latest for the other input's sake (a key
  // it holds back).
  std::optional<Host::Clock::time_point> deadline;
  // Whether a key in the queue is what is waited for. Not while the keys are
  // read from redirected standard input: then the queue only fills, and a key
  // in it must not turn every wait into a look that does not wait.
  bool keys_end_wait = true;
};

// Presents `vga` on `display` (none: only the wait), then waits through
// `host` until a key comes, the other input is readable, or the time is up;
// what the display's own input brings meanwhile (a window's exposure, a
// resize) is pumped and the wait goes on. With no key waiting and no wait,
// the look is left out when `found` says the same inputs were found with
// nothing to read a moment ago; `found` is kept up to date. Returns whether
// the other input is readable (or hung up). May throw HostStop.
bool ServeDisplay(Host& host, DisplayDevice* display, const Vga& vga, Keyboard& keyboard,
                  const ServiceRequest& request, NothingToRead& found);

}  // namespace velmox::platform
