#include "platform/window/x11.h"

#include <SDL.h>
#include <SDL_syswm.h>  // brings Xlib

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

bool XWindowWatch::window_gone() const { return display_ != nullptr && watch_slot.gone; }

bool XWindowWatch::events_queued() const {
  return display_ != nullptr && XEventsQueued(static_cast<Display*>(display_), QueuedAlready) > 0;
}

}  // namespace velmox::platform
