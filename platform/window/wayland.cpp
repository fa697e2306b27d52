#include "platform/window/wayland.h"

#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "platform/linux/descriptor_wait.h"

namespace velmox::platform {

namespace {

// The globals that a window with keys needs, in the order they are named when
// missing.
struct Globals {
  bool compositor = false;
  bool shm = false;
  bool shell = false;
  bool output = false;
  bool seat = false;
};

void OnGlobal(void* data, wl_registry* /*registry*/, std::uint32_t /*name*/, const char* interface,
              std::uint32_t /*version*/) {
  auto& globals = *static_cast<Globals*>(data);
  const std::string_view name(interface);
  // Each call announces one global, so a flag once set has to survive the later calls with other
  // names.
  globals.compositor = globals.compositor || name == "wl_compositor";
  globals.shm = globals.shm || name == "wl_shm";
  globals.shell = globals.shell || name == "xdg_wm_base";
  globals.output = globals.output || name == "wl_output";
  globals.seat = globals.seat || name == "wl_seat";
}

void OnGlobalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// The compositor handles requests in order, so this arrives after the globals that the registry
// request brought.
void OnDone(void* data, wl_callback* /*callback*/, std::uint32_t /*serial*/) {
  *static_cast<bool*>(data) = true;
}

constexpr wl_callback_listener kDoneListener = {OnDone};

// Reads and dispatches events until `done`, for at most `timeout_ms`. False
// when the compositor did not answer in time or the connection broke.
bool DispatchUntil(wl_display* display, const bool& done, int timeout_ms) {
  std::chrono::nanoseconds left = std::chrono::milliseconds(timeout_ms);
  while (!done) {
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return false;
      if (done) return true;
    }
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      return false;
    }
    // A signal that cuts the wait short leaves the rest of the time.
    const unsigned ready = left > std::chrono::nanoseconds::zero()
                               ? WaitWithinBudget({wl_display_get_fd(display)}, left)
                               : 0;
    if (ready == 0) {
      wl_display_cancel_read(display);
      if (left > std::chrono::nanoseconds::zero()) continue;
      return false;
    }
    if (wl_display_read_events(display) < 0) return false;
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  return true;
}

}  // namespace

std::string WaylandShortfall(int timeout_ms) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    return std::string("the Wayland compositor cannot be reached: ") + std::strerror(errno);
  }
  Globals globals;
  bool done = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_callback* sync = registry != nullptr ? wl_display_sync(display) : nullptr;
  bool answered = false;
  if (sync != nullptr) {
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    wl_callback_add_listener(sync, &kDoneListener, &done);
    answered = DispatchUntil(display, done, timeout_ms);
  }
  // The proxies go before the connection they belong to.
  if (sync != nullptr) wl_callback_destroy(sync);
  if (registry != nullptr) wl_registry_destroy(registry);
  wl_display_disconnect(display);

  // Checked before the flags, which may be incomplete when the list was cut short.
  if (!answered) return "the Wayland compositor does not answer";
  if (!globals.compositor || !globals.shm || !globals.shell) {
    return "the Wayland compositor cannot show a window (no compositor, shared memory or XDG "
           "shell)";
  }
  if (!globals.output) return "the Wayland compositor has no output to show a window on";
  if (!globals.seat) return "the Wayland compositor has no seat: no keyboard to type on";
  return {};
}

bool WaylandConnectionLost(wl_display* display) {
  return display != nullptr && wl_display_get_error(display) != 0;
}

int WaylandDescriptor(wl_display* display) { return wl_display_get_fd(display); }

bool WaylandEventsQueued(wl_display* display) {
  if (wl_display_prepare_read(display) != 0) return true;
  wl_display_cancel_read(display);
  // What SDL wrote goes out before the wait, or no answer comes.
  wl_display_flush(display);
  return false;
}

}  // namespace velmox::platform
