#include "platform/window/x11.h"

#include <SDL.h>
#include <SDL_syswm.h>  // brings Xlib
#include <unistd.h>

#include "platform/linux/emergency_restore.h"

namespace velmox::platform {

namespace {

// Xlib calls its error handler with no room for a context of ours, so the
// watched window lives in this one slot.
struct WatchSlot {
  Window window = 0;
  bool gone = false;
  XErrorHandler previous = nullptr;
};

WatchSlot watch_slot;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

int OnXError(Display* display, XErrorEvent* error) {
  if (watch_slot.window != 0 && error->resourceid == watch_slot.window) {
    watch_slot.gone = true;
    return 0;
  }
  return watch_slot.previous != nullptr ? watch_slot.previous(display, error) : 0;
}

// A lost connection (the X server ended, or dropped the client) would have
// Xlib end the process with the terminal still raw; going on is no way out
// either, since Xlib then waits forever for replies that cannot come. So
// the run ends here as a host failure ends: the terminal given back, one
// line on standard error, status 1. Only async-signal-safe calls, as in a
// signal handler: Xlib may hold its own locks.
int OnXIOError(Display* /*display*/) {
  EmergencyRestore();
  static constexpr char kLine[] = "velmox: the connection to the desktop was lost\n";
  [[maybe_unused]] const ssize_t ignored = write(2, kLine, sizeof kLine - 1);
  _exit(1);
}

}  // namespace

XWindowWatch::XWindowWatch(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11 || watch_slot.window != 0) {
    return;
  }
  Display* display = info.info.x11.display;
  display_ = display;
  descriptor_ = ConnectionNumber(display);
  watch_slot.gone = false;
  watch_slot.window = info.info.x11.window;
  watch_slot.previous = XSetErrorHandler(OnXError);
}

XWindowWatch::~XWindowWatch() {
  if (display_ == nullptr) return;
  XSync(static_cast<Display*>(display_), False);
  XSetErrorHandler(watch_slot.previous);
  watch_slot = WatchSlot{};
}

void EndRunWhenDesktopIsLost() { XSetIOErrorHandler(OnXIOError); }

bool XWindowWatch::window_gone() const { return display_ != nullptr && watch_slot.gone; }

bool XWindowWatch::events_queued() const {
  return display_ != nullptr && XEventsQueued(static_cast<Display*>(display_), QueuedAlready) > 0;
}

}  // namespace velmox::platform
