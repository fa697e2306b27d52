#include "platform/window/display.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/host_stop.h"
#include "platform/linux/environment.h"
#include "platform/window/wayland.h"

namespace velmox::platform {

namespace {

using std::chrono::milliseconds;

// The first window is a multiple of this 4:3 size.
constexpr int kBaseWidth = 320;
constexpr int kBaseHeight = 240;
// Room left for the window's frame and title bar on the desktop.
constexpr int kFrameRoomWidth = 16;
constexpr int kFrameRoomHeight = 64;
// How often SDL is asked for events where no connection can be watched.
constexpr auto kWaitSlice = milliseconds(2);
// A desktop that was there at the probe may be resetting when the window
// opens: so many tries, so far apart.
constexpr int kStartAttempts = 10;
constexpr Uint32 kStartRetryMilliseconds = 50;
// How long a Wayland compositor has to list what it offers.
constexpr int kWaylandAnswerMilliseconds = 1000;
// Event handling and drawing alternate at most this often in one pump.
constexpr int kPumpRounds = 3;
// A changed rectangle up to this size goes to X as a copy in the request,
// with no wait for the server; a larger one (a scroll, a new palette) through
// SDL's shared memory, which is cheaper than copying so much but waits for
// the server to have read it.
constexpr long kMostBytesSentAlone = 256L * 1024;

}  // namespace

WindowSize InitialWindowSize(int usable_width, int usable_height) {
  const int scale = std::max(1, std::min((usable_width - kFrameRoomWidth) / kBaseWidth,
                                         (usable_height - kFrameRoomHeight) / kBaseHeight));
  return WindowSize{kBaseWidth * scale, kBaseHeight * scale};
}

void ConvertScaledPixels(const std::uint32_t* pixels, int pitch, int width, int height,
                         std::uint32_t format, void* target, int target_pitch) {
  // The formats of X's 24-bit visuals, where SDL's conversion copies each
  // pixel with or without its top byte; done here, without the set-up that
  // SDL makes for every call.
  const bool keep_top = format == SDL_PIXELFORMAT_ARGB8888;
  if (!keep_top && format != SDL_PIXELFORMAT_RGB888) {
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, pixels, pitch, format, target,
                      target_pitch);
    return;
  }
  const std::uint32_t mask = keep_top ? 0xFFFFFFFFU : 0x00FFFFFFU;
  const auto* from = reinterpret_cast<const std::uint8_t*>(pixels);
  auto* to = static_cast<std::uint8_t*>(target);
  for (int y = 0; y < height; ++y) {
    const auto* source =
        reinterpret_cast<const std::uint32_t*>(from + static_cast<std::ptrdiff_t>(y) * pitch);
    auto* row =
        reinterpret_cast<std::uint32_t*>(to + static_cast<std::ptrdiff_t>(y) * target_pitch);
    std::transform(source, source + width, row,
                   [mask](std::uint32_t pixel) { return pixel & mask; });
  }
}

WindowDisplay::~WindowDisplay() { Close(); }

void WindowDisplay::StartVideo(const std::string& driver) {
  // Only the named desktop driver: never SDL's offscreen or dummy fallback.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
  // The program has its own handlers for SIGINT and SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // On X the window's surface goes to the server through shared memory, not
  // through an OpenGL texture (SDL would otherwise ask the driver, with a
  // test window, and choose OpenGL for some vendors). Wayland has no such
  // path: there the surface is a texture of SDL's renderer, and without
  // acceleration SDL gives no surface at all.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, driver == "x11" ? "0" : "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  video_started_ = true;
  // SDL connects to X in the video start-up already.
  EndRunWhenDesktopIsLost();
  std::optional<XServerHold> hold;
  if (driver == "x11") hold.emplace();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    video_failure_ = SDL_GetError();
    return;
  }
  const char* current = SDL_GetCurrentVideoDriver();
  video_ready_ = current != nullptr && driver == current && SDL_GetNumVideoDisplays() > 0;
  if (!video_ready_) video_failure_ = "it has no screen";
}

void WindowDisplay::StopVideo() {
  if (!video_started_) return;
  SDL_Quit();
  video_started_ = false;
  video_ready_ = false;
}

bool WindowDisplay::CanShowGraphics() {
  if (probed_) return !driver_.empty();
  probed_ = true;
  std::vector<std::string> drivers;
  if (EnvironmentSet("DISPLAY")) drivers.emplace_back("x11");
  if (EnvironmentSet("WAYLAND_DISPLAY")) drivers.emplace_back("wayland");
  if (drivers.empty()) return false;
  for (const std::string& driver : drivers) {
    tried_driver_ = driver;
    if (driver == "wayland") {
      // A compositor that SDL would crash on is not handed to it.
      video_failure_ = WaylandShortfall(kWaylandAnswerMilliseconds);
      if (!video_failure_.empty()) continue;
    }
    StartVideo(driver);
    if (video_ready_) {
      // Kept for Open: a bare X server resets when its last client leaves,
      // and refuses connections meanwhile.
      driver_ = driver;
      return true;
    }
    StopVideo();
  }
  return false;
}

DisplayShortfall WindowDisplay::Shortfall() const {
  if (tried_driver_.empty()) return {"", "a desktop for a window"};
  return {"the window cannot open on " + tried_driver_ + ": " + video_failure_, ""};
}

bool WindowDisplay::DesktopLost() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window_ == nullptr || SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE) return false;
  // A lost X server ends the run in Xlib's handler already (x11.h).
  return info.subsystem == SDL_SYSWM_WAYLAND && WaylandConnectionLost(info.info.wl.display);
}

void WindowDisplay::StopForLostDesktop() {
  Close();
  throw HostStop(HostStop::Reason::kDesktopLost, "the connection to the desktop was lost");
}

void WindowDisplay::Fail(const std::string& what) {
  if (DesktopLost()) StopForLostDesktop();
  const char* reason = SDL_GetError();
  const std::string message =
      what + ": " + (reason != nullptr && *reason != '\0' ? reason : "SDL gave no reason");
  Close();
  throw HostStop(HostStop::Reason::kDisplayFailed, message);
}

void WindowDisplay::Open() {
  if (is_open()) return;
  if (!CanShowGraphics()) {
    throw HostStop(HostStop::Reason::kDisplayFailed, "no desktop to open the window on");
  }
  // Every failure here names the window and its desktop: the next display
  // may take its place, and the person is told why.
  const std::string cannot_open = "the window cannot open on " + driver_ + ": ";
  for (int attempt = 1; !video_ready_; ++attempt) {
    StopVideo();
    StartVideo(driver_);
    if (video_ready_) break;
    if (attempt == kStartAttempts) Fail(cannot_open + "the desktop does not start");
    SDL_Delay(kStartRetryMilliseconds);
  }

  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 640, 480};
  const WindowSize size = InitialWindowSize(usable.w, usable.h);
  // On X shown once watched: the server tells how much of the window is
  // visible only when that changes, and the first word comes as it maps.
  const bool on_x = driver_ == "x11";
  window_ = SDL_CreateWindow("velmox", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                             size.height, SDL_WINDOW_RESIZABLE | (on_x ? SDL_WINDOW_HIDDEN : 0));
  if (window_ == nullptr) Fail(cannot_open + "it cannot be made");
  SDL_SetWindowMinimumSize(window_, kBaseWidth, kBaseHeight);
  ShowIcon();
  // The picture is the PC's whole screen, which has no mouse pointer.
  SDL_ShowCursor(SDL_DISABLE);

  if (SDL_GetWindowSurface(window_) == nullptr) Fail(cannot_open + "it cannot be drawn in");
  // After the surface: where SDL draws it with OpenGL, it may have made a new X window.
  x_watch_.emplace(window_);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  wayland_ = SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND
                 ? info.info.wl.display
                 : nullptr;
  // The X events SDL passes on: the window's visibility among them.
  if (x_watch_->descriptor() >= 0) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  if (on_x) SDL_ShowWindow(window_);

  SDL_StartTextInput();
  keys_ = WindowKeys{};
  note_until_.reset();
  full_screen_ = false;
  close_requested_ = false;
  needs_draw_ = true;
  picture_.Invalidate();
  layout_ = PictureLayout{};
  frames_drawn_ = 0;
}

void WindowDisplay::ShowIcon() {
  if (icon_.pixels.empty()) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      icon_.pixels.data(), icon_.side, icon_.side, 32,
      icon_.side * static_cast<int>(sizeof(std::uint32_t)), SDL_PIXELFORMAT_RGB888);
  // Without it the desktop's own frame stands in: nothing to end the run for.
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window_, surface);
  SDL_FreeSurface(surface);
}

void WindowDisplay::Close() {
  if (!video_started_ && window_ == nullptr) return;
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  x_watch_.reset();
  wayland_ = nullptr;
  full_screen_ = false;
  StopVideo();
}

// What the picture pipeline tells, to the window: a scroll is followed at
// once, while the picture is as after it; what was drawn anew is sent once
// the picture is current.
class WindowDisplay::Sender final : public DrawnArea {
 public:
  Sender(WindowDisplay& window, SDL_Surface* surface, bool whole)
      : DrawnArea(whole), window_(window), surface_(surface) {}

  // The scrolls since the last frame move what the window shows: the X
  // server copies the rows that moved whole, and only what is left is sent.
  void Moved(const ScaledScroll& moved) override {
    if (!whole() && !window_.FollowScroll(surface_, moved)) Everything();
  }

 private:
  WindowDisplay& window_;
  SDL_Surface* surface_;
};

bool WindowDisplay::Draw(const Vga& vga) {
  if (!PictureChanged(vga)) return false;
  // Valid until the window's size changes; SDL makes a new one then.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) Fail("cannot draw in the window");
  picture_.SetRoom(PictureRoom{.width = surface->w, .height = surface->h});
  const PictureLayout& layout = picture_.layout();
  if (!(layout == layout_)) {
    layout_ = layout;
    needs_draw_ = true;
  }
  sent_ = false;
  Sender sender(*this, surface, needs_draw_);
  picture_.Take(vga, sender);
  const PixelRect drawn = sender.ToSend(layout.width, layout.height);
  needs_draw_ = !drawn.empty() && !Send(surface, drawn, sender.whole());
  if (shared_sent_) x_watch_->Flush();
  shared_sent_ = false;
  if (!sent_) return false;
  ++frames_drawn_;
  return true;
}

bool WindowDisplay::FollowScroll(SDL_Surface* surface, const ScaledScroll& moved) {
  const int x = layout_.x;
  const int y = layout_.y;
  const int width = layout_.width;
  if (x_watch_ && x_watch_->descriptor() >= 0) {
    // The X server copies each run of rows that the window already shows,
    // top down, then reports what it could not copy; the rows that no row
    // showed are sent after the copies, which read the rows they replace.
    for (const ScaledCopy& copy : moved.copies) {
      x_watch_->CopyArea(x, y + copy.y + copy.distance, width, copy.height, x, y + copy.y);
    }
    PixelRect missed;
    x_watch_->FinishCopies(missed);
    for (const PixelRect& area : moved.fresh) {
      if (!Send(surface, area)) return false;
    }
    // The rows that the server could not fill, within the picture.
    const int y0 = std::max(missed.y - y, 0);
    const int y1 = std::min(missed.y + missed.height - y, layout_.height);
    return missed.empty() || y1 <= y0 || Send(surface, PixelRect{0, y0, width, y1 - y0});
  }
  // Elsewhere every row that changed is sent.
  if (moved.height > 0 && !Send(surface, PixelRect{0, moved.y, width, moved.height})) return false;
  for (const PixelRect& area : moved.redrawn) {
    if (!area.empty() && !Send(surface, area)) return false;
  }
  return true;
}

bool WindowDisplay::SendShared(SDL_Surface* surface, const PixelRect& area) {
  const std::uint32_t format = surface->format->format;
  const int row_bytes = area.width * 4;
  for (int done = 0; done < area.height;) {
    int rows = 0;
    std::uint8_t* staged = x_watch_->Stage(area.width, area.height - done, rows);
    if (staged == nullptr) return false;
    for (int row = 0; row < rows; ++row) {
      ConvertScaledPixels(picture_.pixel_at(area.x, area.y + done + row), 0, area.width, 1, format,
                          staged + static_cast<std::ptrdiff_t>(row) * row_bytes, row_bytes);
    }
    x_watch_->PutStaged(layout_.x + area.x, layout_.y + area.y + done);
    done += rows;
  }
  // Flushed once the frame is drawn.
  shared_sent_ = true;
  sent_ = true;
  return true;
}

bool WindowDisplay::Send(SDL_Surface* surface, PixelRect area, bool whole) {
  // Straight into the memory the server reads, where there is one: the
  // surface is written only for what SDL sends.
  if (!whole && x_watch_ && x_watch_->shared() && surface->format->BytesPerPixel == 4 &&
      SendShared(surface, area)) {
    return true;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  const SDL_Rect target{layout_.x + area.x, layout_.y + area.y, area.width, area.height};
  auto* corner = static_cast<std::uint8_t*>(surface->pixels) +
                 static_cast<std::ptrdiff_t>(target.y) * surface->pitch +
                 static_cast<std::ptrdiff_t>(target.x) * surface->format->BytesPerPixel;
  for (int y = 0; y < area.height; ++y) {
    ConvertScaledPixels(picture_.pixel_at(area.x, area.y + y), 0, area.width, 1,
                        surface->format->format,
                        corner + static_cast<std::ptrdiff_t>(y) * surface->pitch, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  int sent = 0;
  if (whole) {
    sent = SDL_UpdateWindowSurface(window_);
  } else if (!SendAlone(surface, target)) {
    sent = SDL_UpdateWindowSurfaceRects(window_, &target, 1);
  }
  // A window resized meanwhile has a new surface; the resize asks for all of it.
  if (sent != 0) return false;
  sent_ = true;
  return true;
}

bool WindowDisplay::SendAlone(const SDL_Surface* surface, const SDL_Rect& target) {
  const auto bytes = static_cast<long>(target.w) * target.h * surface->format->BytesPerPixel;
  return x_watch_ && bytes <= kMostBytesSentAlone &&
         x_watch_->SendRectangle(surface->pixels, surface->pitch, surface->w, surface->h,
                                 surface->format->BitsPerPixel, target.x, target.y, target.w,
                                 target.h);
}

void WindowDisplay::ToggleFullScreen() {
  if (!is_open()) return;
  const bool wanted = !full_screen_;
  if (SDL_SetWindowFullscreen(window_, wanted ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) {
    full_screen_ = wanted;
    // Full screen is the PC's screen, which has no mouse pointer.
    SDL_ShowCursor(full_screen_ ? SDL_DISABLE : SDL_ENABLE);
  }
  needs_draw_ = true;
}

void WindowDisplay::Handle(const SDL_Event& event, Keyboard& keyboard) {
  switch (event.type) {
    case SDL_QUIT:
      // SDL says so also when the connection to the compositor broke.
      if (DesktopLost()) StopForLostDesktop();
      close_requested_ = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          close_requested_ = true;
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
          needs_draw_ = true;
          break;
        default:
          // On Wayland SDL acknowledges a configure (a new state, a place,
          // the focus) on its own, and the decorations drawn for it wait
          // for the window's next commit: until then the compositor may
          // show none of the window. A frame drawn anew commits them all.
          if (driver_ == "wayland") needs_draw_ = true;
          break;
      }
      break;
    case SDL_SYSWMEVENT:
      if (x_watch_ && event.syswm.msg != nullptr && x_watch_->Note(*event.syswm.msg)) {
        needs_draw_ = true;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      // Where SDL shows the surface through OpenGL (not on X).
      needs_draw_ = true;
      break;
    default:
      break;
  }
  for (const KeyEntry& entry : keys_.Translate(event)) keyboard.Push(entry);
  keys_.PassRequests(keyboard);
  if (close_requested_) throw HostStop(HostStop::Reason::kWindowClosed, "window closed");
}

void WindowDisplay::PumpEvents(const Vga& vga, Keyboard& keyboard) {
  // Drawing may read events off the connection; they are handled before any wait.
  for (int round = 0; round < kPumpRounds; ++round) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) Handle(event, keyboard);
    if (x_watch_ && x_watch_->window_gone()) {
      close_requested_ = true;
      throw HostStop(HostStop::Reason::kWindowClosed, "window destroyed");
    }
    if (!Draw(vga)) break;
  }
  // On X both end with a read of the connection: a pump takes events until
  // none is left, and a frame sent ends with a flush or a round trip.
  looked_at_ = true;
}

bool WindowDisplay::EventsWaiting() const {
  // On X, SDL's queue and Xlib's are empty after a pump, so the connection's
  // descriptor tells when the next event comes; until then a pump would only
  // cost system calls. On Wayland the compositor's queue tells the same.
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return true;
  if (x_watch_ && x_watch_->descriptor() >= 0) return x_watch_->events_queued();
  return wayland_ == nullptr || WaylandEventsQueued(wayland_);
}

bool WindowDisplay::PictureChanged(const Vga& vga) const {
  return !picture_.Current(vga) || needs_draw_;
}

void WindowDisplay::ShowNote(const std::string& note, Clock::time_point now) {
  if (!is_open()) return;
  SDL_SetWindowTitle(window_, note.c_str());
  note_until_ = now + kNoteTime;
}

void WindowDisplay::EndNoteBy(Clock::time_point now) {
  if (note_until_ && now >= *note_until_) {
    note_until_.reset();
    SDL_SetWindowTitle(window_, "velmox");
  }
}

std::string WindowDisplay::title() const {
  return is_open() ? std::string(SDL_GetWindowTitle(window_)) : std::string();
}

void WindowDisplay::Present(const Vga& vga, Clock::time_point now) {
  looked_at_ = false;
  if (!is_open()) return;
  if (close_requested_) throw HostStop(HostStop::Reason::kWindowClosed, "window closed");
  EndNoteBy(now);
  // Events that wait are handled first, in the pump, which draws after them.
  if (!EventsWaiting() && PictureChanged(vga)) looked_at_ = Draw(vga);
}

WaitPlan WindowDisplay::Waits(Clock::time_point now) const {
  WaitPlan plan;
  if (!is_open()) return plan;
  plan.deadline = note_until_;
  // What the frame's drawing read off the connection, or a window that went.
  plan.pending = EventsWaiting() || (x_watch_ && x_watch_->window_gone());
  plan.looked_at = looked_at_ && !plan.pending;
  if (x_watch_ && x_watch_->descriptor() >= 0) {
    plan.Add(x_watch_->descriptor());
  } else if (wayland_ != nullptr) {
    plan.Add(WaylandDescriptor(wayland_));
  } else {
    // No connection to watch: SDL is asked again a slice later.
    plan.untold = true;
    plan.deadline = std::min(plan.deadline.value_or(now + kWaitSlice), now + kWaitSlice);
  }
  return plan;
}

void WindowDisplay::Pump(const Vga& vga, Readiness /*ready*/, Keyboard& keyboard,
                         Clock::time_point now) {
  if (!is_open()) return;
  if (close_requested_) throw HostStop(HostStop::Reason::kWindowClosed, "window closed");
  EndNoteBy(now);
  PumpEvents(vga, keyboard);
}

}  // namespace velmox::platform
