#pragma once

// The window: the 320 x 200 picture of mode 13h on the desktop (X11 or
// Wayland, through SDL2), and its keyboard. The picture has the 4:3 shape of
// a CRT (each pixel 1.2 times as tall as wide), is sharp at every window size
// and letterboxed in black; Alt+Enter switches to full screen and back. A frame
// is drawn only when the picture changed or the window needs it. Closing the
// window, or another client destroying it, ends the run normally; losing the
// desktop under it is a host failure.
//
// The picture is scaled on the CPU (the picture pipeline, PicturePipeline):
// only the part that changed is scaled and sent, so a new character costs an 8 x 8 cell, and no
// OpenGL driver runs on X at all. On X a change goes through memory shared with the server, with no
// wait for it (without one, a small change goes in the request itself); a scroll has the server
// copy the rows the window already shows, and waits for its word on the copies only while the
// server has not said that all of the window is visible. Whole frames, and every frame elsewhere,
// go through SDL's surface.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/display.h"
#include "platform/picture_layout.h"
#include "platform/picture_pipeline.h"
#include "platform/window/icon.h"
#include "platform/window/keys.h"
#include "platform/window/x11.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;
struct wl_display;

namespace velmox::platform {

// The first size of the window: the largest whole multiple of 320 x 240 that
// fits the usable desktop of `usable_width` x `usable_height` with room for
// the window's frame.
struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

WindowSize InitialWindowSize(int usable_width, int usable_height);

// Puts `width` x `height` scaled pixels (0xAARRGGBB, `pitch` bytes a row) in
// SDL pixel format `format` at `target` (`target_pitch` bytes a row), exactly
// as SDL_ConvertPixels does.
void ConvertScaledPixels(const std::uint32_t* pixels, int pitch, int width, int height,
                         std::uint32_t format, void* target, int target_pitch);

class WindowDisplay final : public DisplayDevice {
 public:
  WindowDisplay() = default;
  ~WindowDisplay() override;

  // True only when DISPLAY or WAYLAND_DISPLAY is set and SDL's video starts
  // on the x11 or wayland driver, which then stays started for Open (Close
  // or the destructor shuts it down). On failure nothing of SDL is left
  // started; without those variables SDL is not touched. The answer is kept.
  bool CanShowGraphics() override;
  // No desktop, or why SDL could not start on it.
  DisplayShortfall Shortfall() const override;
  // Opens the window "velmox". Throws HostStop(kDisplayFailed) on failure.
  void Open() override;
  // Closes the window and shuts SDL down. Does nothing when not open.
  void Close() override;
  // Draws the picture if needed (unless events wait to be handled first),
  // and puts the name back in the title when a note's time is up.
  void Present(const Vga& vga, Clock::time_point now) override;
  // The connection to the desktop (X's, or the compositor's), and the end of
  // a note; events already read off it are pending.
  WaitPlan Waits(Clock::time_point now) const override;
  // Turns SDL events into key entries and draws what they ask for. Throws
  // HostStop(kWindowClosed) when the person closes the window, and
  // HostStop(kDesktopLost) when the desktop goes away under it.
  void Pump(const Vga& vga, Readiness ready, Keyboard& keyboard, Clock::time_point now) override;
  void ToggleFullScreen() override;

  // Shows `note` as the window's title for kNoteTime, then "velmox" again.
  void ShowNote(const std::string& note, Clock::time_point now) override;
  static constexpr std::chrono::seconds kNoteTime{4};
  // The window's title now, for tests.
  std::string title() const;

  // The icon the window is to show, set before it opens.
  void SetIcon(IconPicture icon) { icon_ = std::move(icon); }

  bool is_open() const { return window_ != nullptr; }
  bool full_screen() const { return full_screen_; }
  // The SDL driver in use or found usable ("x11", "wayland"), empty if none.
  const std::string& driver() const { return driver_; }
  // The window itself, for tests that read it back; null when closed.
  SDL_Window* window() const { return window_; }
  // Whether the X server has said that all of the window is visible.
  bool wholly_visible() const { return x_watch_ && x_watch_->unobscured(); }
  // How many frames have been drawn since the window opened.
  std::uint64_t frames_drawn() const { return frames_drawn_; }

 private:
  void StartVideo(const std::string& driver);
  void StopVideo();
  void ShowIcon();
  // Throws HostStop(kDisplayFailed) with `what` and SDL's reason, or
  // HostStop(kDesktopLost) when that reason is a broken connection.
  [[noreturn]] void Fail(const std::string& what);
  // Whether SDL's connection to the desktop has broken under the window.
  bool DesktopLost() const;
  [[noreturn]] void StopForLostDesktop();
  // Sends what changed in the picture to the window, or all of the window if
  // it asks; says whether it sent anything.
  bool Draw(const Vga& vga);
  class Sender;
  // Puts `area` of the scaled picture in the window's surface and sends it
  // (`whole`: the surface cleared first and all of it sent); false when the
  // window could not take it, so that all of it is to be sent again.
  bool Send(SDL_Surface* surface, PixelRect area, bool whole = false);
  // Brings the window after a scroll of the scaled picture; false as Send.
  bool FollowScroll(SDL_Surface* surface, const ScaledScroll& moved);
  // Sends `area` of the scaled picture through the X server's shared memory;
  // false, having sent nothing, when there is none.
  bool SendShared(SDL_Surface* surface, const PixelRect& area);
  // Sends `target` of the window's surface straight to X when it is small
  // and the window is on X; says whether it did.
  bool SendAlone(const SDL_Surface* surface, const SDL_Rect& target);
  void Handle(const SDL_Event& event, Keyboard& keyboard);
  // Handles every waiting event and draws if needed, until no event waits.
  void PumpEvents(const Vga& vga, Keyboard& keyboard);
  // Puts the name back in the title when the note's time is up.
  void EndNoteBy(Clock::time_point now);
  // Whether events may be waiting to be pumped, and whether the picture
  // needs drawing.
  bool EventsWaiting() const;
  bool PictureChanged(const Vga& vga) const;

  bool probed_ = false;
  std::string driver_;
  IconPicture icon_;
  std::string tried_driver_;    // the desktop driver tried last
  std::string video_failure_;   // why the last start of SDL's video failed
  bool video_started_ = false;  // SDL_Quit is owed
  bool video_ready_ = false;    // the desktop driver is running
  SDL_Window* window_ = nullptr;
  std::optional<XWindowWatch> x_watch_;  // while open
  PictureLayout layout_;                 // of the picture drawn last
  // The picture at its size in the window.
  PicturePipeline picture_{PicturePixels::kColours, ScrollFollowing::kMove};
  bool full_screen_ = false;
  bool close_requested_ = false;
  // When the note in the title is to give way to the name again.
  std::optional<Clock::time_point> note_until_;
  bool needs_draw_ = true;  // the whole window is to be sent
  std::uint64_t frames_drawn_ = 0;
  bool sent_ = false;         // the frame being drawn has sent something
  bool shared_sent_ = false;  // ... through shared memory, not flushed yet
  // The frame drawn last read the connection and found nothing.
  bool looked_at_ = false;
  // SDL's connection to the compositor, on Wayland.
  wl_display* wayland_ = nullptr;
  WindowKeys keys_;
};

}  // namespace velmox::platform
