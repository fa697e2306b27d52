#include "platform/window/x11.h"

#include <SDL.h>
#include <SDL_syswm.h>  // brings Xlib
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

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
  window_ = info.info.x11.window;
  descriptor_ = ConnectionNumber(display);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window_, &attributes) != 0) {
    visual_ = attributes.visual;
    depth_ = attributes.depth;
  }
  watch_slot.gone = false;
  watch_slot.window = info.info.x11.window;
  watch_slot.previous = XSetErrorHandler(OnXError);
}

XWindowWatch::~XWindowWatch() {
  if (display_ == nullptr) return;
  auto* display = static_cast<Display*>(display_);
  if (gc_ != nullptr) XFreeGC(display, static_cast<GC>(gc_));
  XSync(display, False);
  XSetErrorHandler(watch_slot.previous);
  watch_slot = WatchSlot{};
}

void EndRunWhenDesktopIsLost() { XSetIOErrorHandler(OnXIOError); }

XServerHold::XServerHold() {
  // 10, 20, 40, 80 and 100 ms apart: a reset takes milliseconds, and a
  // DISPLAY that names no server costs the start a quarter of a second.
  int pause_ms = 10;
  for (int attempt = 0; attempt < 6; ++attempt) {
    display_ = XOpenDisplay(nullptr);
    if (display_ != nullptr || attempt == 5) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    pause_ms = std::min(pause_ms * 2, 100);
  }
}

XServerHold::~XServerHold() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

bool XWindowWatch::window_gone() const { return display_ != nullptr && watch_slot.gone; }

bool XWindowWatch::events_queued() const {
  return display_ != nullptr && XEventsQueued(static_cast<Display*>(display_), QueuedAlready) > 0;
}

bool XWindowWatch::SendRectangle(const void* pixels, int pitch, int surface_width,
                                 int surface_height, int bits_per_pixel, int x, int y, int width,
                                 int height) {
  if (display_ == nullptr || visual_ == nullptr || watch_slot.gone) return false;
  auto* display = static_cast<Display*>(display_);
  // The image as SDL's own describes the surface: the window's visual and
  // depth, rows padded to 32 bits, the server's byte order. Xlib copies the
  // rectangle into the request and does not free the pixels.
  XImage* image = XCreateImage(
      display, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap, 0,
      static_cast<char*>(const_cast<void*>(pixels)), static_cast<unsigned>(surface_width),
      static_cast<unsigned>(surface_height), 32, pitch);
  if (image == nullptr) return false;
  const bool fits = image->bits_per_pixel == bits_per_pixel && image->bytes_per_line == pitch;
  if (fits) {
    if (gc_ == nullptr) gc_ = XCreateGC(display, window_, 0, nullptr);
    XPutImage(display, window_, static_cast<GC>(gc_), image, x, y, x, y,
              static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
  }
  image->data = nullptr;  // SDL's
  XDestroyImage(image);
  return fits;
}

namespace {

// The server's word on a copy within the window: what could not be copied
// (GraphicsExpose), or that all of it was (NoExpose).
Bool IsCopyOutcome(Display* /*display*/, XEvent* event, XPointer window) {
  const auto drawable = *reinterpret_cast<Drawable*>(window);
  return static_cast<Bool>(
      (event->type == GraphicsExpose && event->xgraphicsexpose.drawable == drawable) ||
      (event->type == NoExpose && event->xnoexpose.drawable == drawable));
}

}  // namespace

bool XWindowWatch::CopyArea(int x, int y, int width, int height, int to_x, int to_y,
                            ScaledArea& missed) {
  missed = ScaledArea{};
  if (display_ == nullptr || watch_slot.gone) return false;
  auto* display = static_cast<Display*>(display_);
  if (gc_ == nullptr) gc_ = XCreateGC(display, window_, 0, nullptr);
  // The graphics context reports what it could not copy.
  XCopyArea(display, window_, window_, static_cast<GC>(gc_), x, y, static_cast<unsigned>(width),
            static_cast<unsigned>(height), to_x, to_y);
  XSync(display, False);
  XEvent event;
  Drawable drawable = window_;
  while (XCheckIfEvent(display, &event, IsCopyOutcome, reinterpret_cast<XPointer>(&drawable)) !=
         0) {
    if (event.type != GraphicsExpose) continue;
    const XGraphicsExposeEvent& lost = event.xgraphicsexpose;
    const int right = std::max(missed.x + missed.width, lost.x + lost.width);
    const int bottom = std::max(missed.y + missed.height, lost.y + lost.height);
    missed.x = missed.empty() ? lost.x : std::min(missed.x, lost.x);
    missed.y = missed.empty() ? lost.y : std::min(missed.y, lost.y);
    missed.width = right - missed.x;
    missed.height = bottom - missed.y;
  }
  return !watch_slot.gone;
}

}  // namespace velmox::platform
