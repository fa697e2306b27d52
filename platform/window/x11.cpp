#include "platform/window/x11.h"

#include <SDL.h>
#include <SDL_syswm.h>  // brings Xlib
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "platform/linux/emergency_restore.h"
#include "platform/linux/monotonic_sleep.h"

namespace velmox::platform {

namespace {

// Xlib calls its error handler with no room for a context of ours, so the
// watched window lives in this one slot.
struct WatchSlot {
  Window window = 0;
  bool gone = false;
  XErrorHandler previous = nullptr;
  int shm_opcode = 0;  // while the shared memory is attached: its errors
  bool shm_refused = false;
};

WatchSlot watch_slot;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

int OnXError(Display* display, XErrorEvent* error) {
  if (watch_slot.window != 0 && error->resourceid == watch_slot.window) {
    watch_slot.gone = true;
    return 0;
  }
  if (watch_slot.shm_opcode != 0 && error->request_code == watch_slot.shm_opcode) {
    watch_slot.shm_refused = true;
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

// The shared memory that small rectangles go through: as much as a window
// of 1280 x 960 pixels takes, used as a ring.
constexpr std::size_t kSharedBytes = std::size_t{4} << 20;

}  // namespace

// How the window's visual holds an image of pixels of its own (XCreateImage's
// description of one).
struct XWindowWatch::PlainImage {
  XImage shape{};
};

// A segment the server has attached, and where the next rectangle goes.
struct XWindowWatch::SharedImage {
  XShmSegmentInfo segment{};
  std::size_t next = 0;  // the next free byte
  // The rectangle staged last: its place and size, and the request that
  // drew the last one (the server has read the ring's pixels once it is
  // known processed).
  std::size_t staged = 0;
  int width = 0;
  int rows = 0;
  unsigned long last_put = 0;
  // An image of the segment as XShmCreateImage describes it, kept so that a
  // rectangle put costs no allocation: each put takes a copy with its own
  // place and size.
  XImage shape{};
};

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
    // Word of what covers the window, besides the events SDL asked for.
    XSelectInput(display, window_, attributes.your_event_mask | VisibilityChangeMask);
  }
  watch_slot.gone = false;
  watch_slot.window = info.info.x11.window;
  watch_slot.previous = XSetErrorHandler(OnXError);
  StartSharedMemory();
}

void XWindowWatch::StartSharedMemory() {
  auto* display = static_cast<Display*>(display_);
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  if (visual_ == nullptr || depth_ != 24 || XShmQueryExtension(display) != True ||
      XQueryExtension(display, "MIT-SHM", &opcode, &first_event, &first_error) != True) {
    return;
  }
  // Pixels of 32 bits in the client's byte order, as SDL's surface holds them.
  auto shared = std::make_unique<SharedImage>();
  XShmSegmentInfo& segment = shared->segment;
  XImage* probe = XShmCreateImage(display, static_cast<Visual*>(visual_),
                                  static_cast<unsigned>(depth_), ZPixmap, nullptr, &segment, 1, 1);
  if (probe == nullptr) return;
  shared->shape = *probe;
  XDestroyImage(probe);
  if (shared->shape.bits_per_pixel != 32 || shared->shape.byte_order != LSBFirst) return;
  segment.shmid = shmget(IPC_PRIVATE, kSharedBytes, IPC_CREAT | 0600);
  if (segment.shmid < 0) return;
  void* address = shmat(segment.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    shmctl(segment.shmid, IPC_RMID, nullptr);
    return;
  }
  // Every page written once now, before the picture streams: otherwise the
  // first pass through the ring faults a page in for every character or two.
  std::memset(address, 0, kSharedBytes);
  segment.shmaddr = static_cast<char*>(address);
  segment.readOnly = True;
  // A server elsewhere, or one that may not read this process's memory,
  // refuses the segment with an error.
  watch_slot.shm_opcode = opcode;
  watch_slot.shm_refused = false;
  const bool attached = XShmAttach(display, &segment) == True && XSync(display, False) != 0 &&
                        !watch_slot.shm_refused;
  watch_slot.shm_opcode = 0;
  // Freed once both ends have let go.
  shmctl(segment.shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(address);
    return;
  }
  shared_memory_ = std::move(shared);
}

void XWindowWatch::StopSharedMemory() {
  if (!shared_memory_) return;
  auto* display = static_cast<Display*>(display_);
  XShmDetach(display, &shared_memory_->segment);
  XSync(display, False);
  shmdt(shared_memory_->segment.shmaddr);
  shared_memory_.reset();
}

XWindowWatch::~XWindowWatch() {
  if (display_ == nullptr) return;
  auto* display = static_cast<Display*>(display_);
  if (gc_ != nullptr) XFreeGC(display, static_cast<GC>(gc_));
  if (quiet_gc_ != nullptr) XFreeGC(display, static_cast<GC>(quiet_gc_));
  StopSharedMemory();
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
    SleepMonotonic(std::chrono::milliseconds(pause_ms));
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

void* XWindowWatch::DrawingGc() {
  if (gc_ == nullptr) gc_ = XCreateGC(static_cast<Display*>(display_), window_, 0, nullptr);
  return gc_;
}

bool XWindowWatch::SendRectangle(const void* pixels, int pitch, int surface_width,
                                 int surface_height, int bits_per_pixel, int x, int y, int width,
                                 int height) {
  if (display_ == nullptr || visual_ == nullptr || watch_slot.gone) return false;
  auto* display = static_cast<Display*>(display_);
  // The image as SDL's own describes the surface: the window's visual and
  // depth, rows padded to 32 bits, the server's byte order. Xlib copies the
  // rectangle into the request and does not free the pixels.
  // Described once, then each call takes a copy with its own size and
  // pixels, so that a rectangle costs no allocation.
  if (!plain_shape_) {
    XImage* probe = XCreateImage(display, static_cast<Visual*>(visual_),
                                 static_cast<unsigned>(depth_), ZPixmap, 0, nullptr, 1, 1, 32, 0);
    if (probe == nullptr) return false;
    plain_shape_ = std::make_unique<PlainImage>();
    plain_shape_->shape = *probe;
    XDestroyImage(probe);
  }
  XImage image = plain_shape_->shape;
  image.width = surface_width;
  image.height = surface_height;
  image.bytes_per_line = 0;  // the least, worked out by XInitImage: rows padded to 32 bits
  image.data = static_cast<char*>(const_cast<void*>(pixels));
  if (XInitImage(&image) == 0 || image.bits_per_pixel != bits_per_pixel ||
      image.bytes_per_line > pitch) {
    return false;
  }
  image.bytes_per_line = pitch;
  XPutImage(display, window_, static_cast<GC>(DrawingGc()), &image, x, y, x, y,
            static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(display);
  return true;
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

bool XWindowWatch::CopyArea(int x, int y, int width, int height, int to_x, int to_y) {
  if (display_ == nullptr || watch_slot.gone) return false;
  auto* display = static_cast<Display*>(display_);
  if (quiet_gc_ == nullptr) {
    XGCValues values{};
    values.graphics_exposures = False;
    quiet_gc_ = XCreateGC(display, window_, GCGraphicsExposures, &values);
  }
  // While all of the window is visible every copy succeeds, and the word on
  // each (an event per copy) would cost more than the copies. Otherwise the
  // server reports, for each, the part of its target that it could not fill
  // because the source there was covered or off the screen.
  const bool reported = !unobscured_;
  copies_reported_ = copies_reported_ || reported;
  XCopyArea(display, window_, window_, static_cast<GC>(reported ? DrawingGc() : quiet_gc_), x, y,
            static_cast<unsigned>(width), static_cast<unsigned>(height), to_x, to_y);
  return true;
}

void XWindowWatch::FinishCopies(PixelRect& missed) {
  missed = PixelRect{};
  if (display_ == nullptr || watch_slot.gone || !copies_reported_) return;
  copies_reported_ = false;
  auto* display = static_cast<Display*>(display_);
  XSync(display, False);
  XEvent event;
  Drawable drawable = window_;
  while (XCheckIfEvent(display, &event, IsCopyOutcome, reinterpret_cast<XPointer>(&drawable)) !=
         0) {
    if (event.type != GraphicsExpose) continue;
    const XGraphicsExposeEvent& lost = event.xgraphicsexpose;
    missed = Bounding(missed, PixelRect{lost.x, lost.y, lost.width, lost.height});
  }
}

bool XWindowWatch::Note(const SDL_SysWMmsg& message) {
  if (display_ == nullptr || message.subsystem != SDL_SYSWM_X11) return false;
  const XEvent& event = message.msg.x11.event;
  if (event.type != VisibilityNotify || event.xvisibility.window != window_) return false;
  unobscured_ = event.xvisibility.state == VisibilityUnobscured;
  return !unobscured_;
}

std::uint8_t* XWindowWatch::Stage(int width, int rows, int& fitted) {
  fitted = 0;
  if (!shared_memory_ || width <= 0 || rows <= 0) return nullptr;
  SharedImage& shared = *shared_memory_;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  if (row_bytes > kSharedBytes) return nullptr;
  fitted = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(rows), kSharedBytes / row_bytes));
  const std::size_t bytes = row_bytes * static_cast<std::size_t>(fitted);
  if (shared.next + bytes > kSharedBytes) {
    // Back to the start of the ring, where the server may not have read the
    // last rectangles yet; what it has processed, it has read.
    shared.next = 0;
    auto* display = static_cast<Display*>(display_);
    if (XLastKnownRequestProcessed(display) < shared.last_put) XSync(display, False);
  }
  shared.staged = shared.next;
  shared.width = width;
  shared.rows = fitted;
  shared.next += bytes;
  return reinterpret_cast<std::uint8_t*>(shared.segment.shmaddr) + shared.staged;
}

void XWindowWatch::PutStaged(int x, int y) {
  if (!shared_memory_ || shared_memory_->rows == 0 || watch_slot.gone) return;
  SharedImage& shared = *shared_memory_;
  auto* display = static_cast<Display*>(display_);
  XImage image = shared.shape;
  image.width = shared.width;
  image.height = shared.rows;
  image.bytes_per_line = shared.width * 4;
  image.data = shared.segment.shmaddr + shared.staged;
  image.obdata = reinterpret_cast<char*>(&shared.segment);
  shared.rows = 0;
  shared.last_put = NextRequest(display);
  // No completion event: it would wake the process for every rectangle.
  XShmPutImage(display, window_, static_cast<GC>(DrawingGc()), &image, 0, 0, x, y,
               static_cast<unsigned>(image.width), static_cast<unsigned>(image.height), False);
}

void XWindowWatch::Flush() {
  if (display_ != nullptr) XFlush(static_cast<Display*>(display_));
}

}  // namespace velmox::platform
