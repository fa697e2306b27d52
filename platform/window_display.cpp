#include "platform/window_display.h"

#include <SDL.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/host_arithmetic.h"
#include "platform/host_stop.h"

namespace velmox::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A 4:3 picture of 320 x 200 pixels: each pixel 5 wide and 6 tall in whole blocks.
constexpr int kBlockWidth = 5;
constexpr int kBlockHeight = 6;
constexpr int kBlockPictureWidth = kScreenWidth * kBlockWidth;     // 1600
constexpr int kBlockPictureHeight = kScreenHeight * kBlockHeight;  // 1200
// Whole blocks are used when they fill at least this share (in tenths) of the
// width that the largest picture would.
constexpr int kWholeBlockShare = 9;
// The first window is a multiple of this 4:3 size.
constexpr int kBaseWidth = 320;
constexpr int kBaseHeight = 240;
// Room left for the window's frame and title bar on the desktop.
constexpr int kFrameRoomWidth = 16;
constexpr int kFrameRoomHeight = 64;
// The longest single wait for SDL events while a second input is watched.
constexpr auto kWaitSlice = milliseconds(2);
// A desktop that was there at the probe may be resetting when the window
// opens: so many tries, so far apart.
constexpr int kStartAttempts = 10;
constexpr Uint32 kStartRetryMilliseconds = 50;
// Event handling and drawing alternate at most this often in one pump.
constexpr int kPumpRounds = 3;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

timespec TimespecOf(nanoseconds wait) {
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
  timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
  return timeout;
}

bool Readable(int fd, nanoseconds wait) {
  pollfd request{fd, POLLIN, 0};
  const timespec timeout = TimespecOf(wait);
  return ppoll(&request, fd >= 0 ? 1 : 0, &timeout, nullptr) > 0 && request.revents != 0;
}

// 6-bit DAC components to 8 bits: the top bits repeated into the bottom, so
// that 0 stays 0 and 63 becomes 255.
std::uint32_t Expand(std::uint8_t component) {
  return static_cast<std::uint32_t>((component << 2) | (component >> 4));
}

}  // namespace

PictureLayout LayoutPicture(int output_width, int output_height) {
  const int width_room = std::max(output_width, 1);
  const int height_room = std::max(output_height, 1);
  PictureLayout layout;
  if (width_room * 3 <= height_room * 4) {
    layout.width = width_room;
    layout.height = std::max(width_room * 3 / 4, 1);
  } else {
    layout.height = height_room;
    layout.width = std::max(height_room * 4 / 3, 1);
  }
  const int blocks = std::min(width_room / kBlockPictureWidth, height_room / kBlockPictureHeight);
  if (blocks >= 1 && blocks * kBlockPictureWidth * 10 >= layout.width * kWholeBlockShare) {
    layout.width = blocks * kBlockPictureWidth;
    layout.height = blocks * kBlockPictureHeight;
    layout.prescale_x = blocks * kBlockWidth;
    layout.prescale_y = blocks * kBlockHeight;
    layout.whole_blocks = true;
  } else {
    layout.prescale_x = (layout.width + kScreenWidth - 1) / kScreenWidth;
    layout.prescale_y = (layout.height + kScreenHeight - 1) / kScreenHeight;
  }
  layout.x = (width_room - layout.width) / 2;
  layout.y = (height_room - layout.height) / 2;
  return layout;
}

WindowSize InitialWindowSize(int usable_width, int usable_height) {
  const int scale = std::max(1, std::min((usable_width - kFrameRoomWidth) / kBaseWidth,
                                         (usable_height - kFrameRoomHeight) / kBaseHeight));
  return WindowSize{kBaseWidth * scale, kBaseHeight * scale};
}

WindowDisplay::~WindowDisplay() {
  const HostArithmetic host;
  Close();
}

void WindowDisplay::StartVideo(const std::string& driver) {
  // Only the named desktop driver: never SDL's offscreen or dummy fallback.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
  // The program has its own handlers for SIGINT and SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  video_started_ = true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
  const char* current = SDL_GetCurrentVideoDriver();
  video_ready_ = current != nullptr && driver == current && SDL_GetNumVideoDisplays() > 0;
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
  if (IsSet("DISPLAY")) drivers.emplace_back("x11");
  if (IsSet("WAYLAND_DISPLAY")) drivers.emplace_back("wayland");
  if (drivers.empty()) return false;
  const HostArithmetic host;
  for (const std::string& driver : drivers) {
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

void WindowDisplay::Fail(const std::string& what) {
  const std::string message = what + ": " + SDL_GetError();
  Close();
  throw HostStop(HostStop::Reason::kDisplayFailed, message);
}

void WindowDisplay::Open() {
  if (is_open()) return;
  const HostArithmetic host;
  if (!CanShowGraphics()) {
    throw HostStop(HostStop::Reason::kDisplayFailed, "no desktop to open the window on");
  }
  for (int attempt = 1; !video_ready_; ++attempt) {
    StopVideo();
    StartVideo(driver_);
    if (video_ready_) break;
    if (attempt == kStartAttempts) Fail("cannot start the " + driver_ + " display");
    SDL_Delay(kStartRetryMilliseconds);
  }

  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 640, 480};
  const WindowSize size = InitialWindowSize(usable.w, usable.h);
  window_ = SDL_CreateWindow("velmox", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                             size.height, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) Fail("cannot create the window");
  SDL_SetWindowMinimumSize(window_, kBaseWidth, kBaseHeight);

  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) Fail("cannot draw in the window");
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) != 0) Fail("cannot ask the renderer");
  can_enlarge_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  max_texture_width_ = info.max_texture_width;
  max_texture_height_ = info.max_texture_height;
  if (!CreatePicture()) Fail("cannot make the picture texture");
  // After the renderer: an OpenGL renderer may have made a new X window.
  x_watch_.emplace(window_);

  SDL_StartTextInput();
  keys_ = WindowKeys{};
  full_screen_ = false;
  close_requested_ = false;
  needs_draw_ = true;
  uploaded_ = false;
  frames_drawn_ = 0;
}

void WindowDisplay::Close() {
  if (!video_started_ && window_ == nullptr) return;
  const HostArithmetic host;
  DestroyTextures();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  renderer_ = nullptr;
  window_ = nullptr;
  x_watch_.reset();
  full_screen_ = false;
  StopVideo();
}

bool WindowDisplay::CreatePicture() {
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kScreenWidth, kScreenHeight);
  if (picture_ == nullptr) return false;
  SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  return true;
}

void WindowDisplay::DestroyTextures() {
  if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  enlarged_ = nullptr;
  picture_ = nullptr;
  enlarged_width_ = 0;
  enlarged_height_ = 0;
}

bool WindowDisplay::Enlarge(int width, int height) {
  if (!can_enlarge_) return false;
  if ((max_texture_width_ > 0 && width > max_texture_width_) ||
      (max_texture_height_ > 0 && height > max_texture_height_)) {
    return false;
  }
  if (enlarged_ == nullptr || enlarged_width_ != width || enlarged_height_ != height) {
    if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
    enlarged_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  width, height);
    enlarged_width_ = enlarged_ != nullptr ? width : 0;
    enlarged_height_ = enlarged_ != nullptr ? height : 0;
    if (enlarged_ == nullptr) return false;
    SDL_SetTextureBlendMode(enlarged_, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
  }
  if (SDL_SetRenderTarget(renderer_, enlarged_) != 0) return false;
  SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
  return SDL_SetRenderTarget(renderer_, nullptr) == 0;
}

void WindowDisplay::Upload(const Vga& vga) {
  std::array<std::uint32_t, kDacEntries> colours{};
  const auto dac = vga.dac();
  for (int i = 0; i < kDacEntries; ++i) {
    colours[i] = 0xFF000000U | (Expand(dac[i].red) << 16) | (Expand(dac[i].green) << 8) |
                 Expand(dac[i].blue);
  }
  void* texels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &texels, &pitch) != 0) return;
  const auto pixels = vga.pixels();
  auto* row_start = static_cast<std::uint8_t*>(texels);
  const std::uint8_t* source = pixels.data();
  for (int y = 0; y < kScreenHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(row_start);
    for (int x = 0; x < kScreenWidth; ++x) row[x] = colours[source[x]];
    row_start += pitch;
    source += kScreenWidth;
  }
  SDL_UnlockTexture(picture_);
  uploaded_ = true;
  uploaded_version_ = vga.version();
  needs_draw_ = true;
}

bool WindowDisplay::Draw(const Vga& vga) {
  if (!uploaded_ || uploaded_version_ != vga.version()) Upload(vga);
  if (!needs_draw_) return false;
  needs_draw_ = false;
  int output_width = 0;
  int output_height = 0;
  SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
  const PictureLayout layout = LayoutPicture(output_width, output_height);
  const SDL_Rect target{layout.x, layout.y, layout.width, layout.height};
  const int enlarged_width = kScreenWidth * layout.prescale_x;
  const int enlarged_height = kScreenHeight * layout.prescale_y;
  // Whole blocks (and any exact enlargement) need no smoothing: nearest is exact.
  const bool exact = enlarged_width == layout.width && enlarged_height == layout.height;
  const bool enlarged = !exact && Enlarge(enlarged_width, enlarged_height);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, enlarged ? enlarged_ : picture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
  ++frames_drawn_;
  return true;
}

void WindowDisplay::ToggleFullScreen() {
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
          break;
      }
      break;
    case SDL_KEYDOWN:
      if (IsFullScreenToggle(event) && event.key.repeat == 0) ToggleFullScreen();
      break;
    case SDL_RENDER_TARGETS_RESET:
      needs_draw_ = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      DestroyTextures();
      if (!CreatePicture()) Fail("cannot make the picture texture again");
      uploaded_ = false;
      needs_draw_ = true;
      break;
    default:
      break;
  }
  for (const KeyEntry& entry : keys_.Translate(event)) keyboard.Push(entry);
  if (close_requested_) throw HostStop(HostStop::Reason::kWindowClosed, "window closed");
}

void WindowDisplay::Pump(const Vga& vga, Keyboard& keyboard) {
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
}

void WindowDisplay::Service(const Vga& vga, Keyboard& keyboard, nanoseconds wait, int extra_fd) {
  if (!is_open()) return;
  const HostArithmetic host;
  if (close_requested_) throw HostStop(HostStop::Reason::kWindowClosed, "window closed");
  Pump(vga, keyboard);
  if (wait <= nanoseconds::zero() || !keyboard.empty()) return;

  // Wait for a key from either input, drawing whatever the window asks for
  // meanwhile; other events do not end the wait.
  const std::size_t keys_before = keyboard.size();
  const auto deadline = Clock::now() + wait;
  for (;;) {
    const auto remaining = deadline - Clock::now();
    if (remaining <= nanoseconds::zero()) return;
    const int display_fd = x_watch_ ? x_watch_->descriptor() : -1;
    if (display_fd >= 0) {
      // X: SDL's queue and the connection's are empty after a pump, so the
      // connection's descriptor tells when the next event comes.
      std::array<pollfd, 2> requests = {pollfd{display_fd, POLLIN, 0}, pollfd{extra_fd, POLLIN, 0}};
      const timespec timeout = TimespecOf(remaining);
      const int ready = ppoll(requests.data(), extra_fd >= 0 ? 2 : 1, &timeout, nullptr);
      if (ready <= 0 || requests[1].revents != 0) return;
    } else {
      // Elsewhere SDL's own wait, in slices when the second input is watched.
      if (extra_fd >= 0 && Readable(extra_fd, nanoseconds::zero())) return;
      if (remaining < milliseconds(1)) {
        // SDL counts in milliseconds; the rest is spent on the second input alone.
        Readable(extra_fd, remaining);
        return;
      }
      auto slice = std::chrono::duration_cast<milliseconds>(remaining);
      if (extra_fd >= 0) slice = std::min<milliseconds>(slice, kWaitSlice);
      if (SDL_WaitEventTimeout(nullptr, static_cast<int>(slice.count())) == 0) continue;
    }
    Pump(vga, keyboard);
    if (keyboard.size() != keys_before) return;
  }
}

}  // namespace velmox::platform
