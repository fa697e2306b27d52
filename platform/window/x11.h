#pragma once

// What the window needs from X beyond SDL: the connection's descriptor, to wait
// on it, rectangles sent through shared memory and copies within the window,
// and word of the window being destroyed by another client (as
// `xdotool windowclose` does), which SDL takes for a fatal error. While a
// watch lives, X errors about the window mark it gone instead; others go to
// the handler that was there before. One watch at a time.

#include <cstdint>
#include <memory>

#include "platform/sharp_scaler.h"

struct SDL_Window;
struct SDL_SysWMmsg;

namespace velmox::platform {

// From before SDL first connects to X to the end of the process: a lost
// connection to the X server ends the run as a host failure ends (terminal
// given back, one line on standard error, status 1) instead of by Xlib's own
// exit. Xlib calls it only for a connection that is open, so it can stay.
void EndRunWhenDesktopIsLost();

// A connection of its own to the X server that DISPLAY names, held while SDL
// starts its video on X. A bare X server resets when its last client leaves
// and refuses connections for that moment; SDL opens a connection, closes it
// and opens others, and would fail if the server reset in between, or if
// another client (a script's xdotool, a window manager starting) left just
// before. Held, the server has a client throughout. A refused connection is
// tried again a few times, for about a quarter of a second in all.
class XServerHold {
 public:
  XServerHold();
  ~XServerHold();
  XServerHold(const XServerHold&) = delete;
  XServerHold& operator=(const XServerHold&) = delete;

  bool held() const { return display_ != nullptr; }

 private:
  void* display_ = nullptr;
};

class XWindowWatch {
 public:
  // Watches `window` if SDL shows it through X; otherwise does nothing.
  explicit XWindowWatch(SDL_Window* window);
  // Waits for the server's answer to every request so far, then puts the
  // previous error handler back.
  ~XWindowWatch();
  XWindowWatch(const XWindowWatch&) = delete;
  XWindowWatch& operator=(const XWindowWatch&) = delete;

  // The X connection's descriptor, or -1 when the window is not on X.
  int descriptor() const { return descriptor_; }
  // Whether another client destroyed the window.
  bool window_gone() const;
  // Whether Xlib holds events read off the connection that SDL has not taken
  // yet; asks nothing of the server.
  bool events_queued() const;

  // Sends the rectangle at `x`, `y` of `width` x `height` pixels of the
  // window's SDL surface (`pixels`, `pitch` bytes a row, `surface_width` x
  // `surface_height`, `bits_per_pixel`) to the same place in the window, as
  // one image request that carries a copy of the pixels, and flushes it: no
  // reply is waited for, and the surface may change at once. SDL's own update
  // waits for the server after every frame. False, having sent nothing, when
  // the window is not on X or its visual does not hold pixels as the surface
  // does.
  bool SendRectangle(const void* pixels, int pitch, int surface_width, int surface_height,
                     int bits_per_pixel, int x, int y, int width, int height);
  // Whether rectangles go to the server through shared memory (MIT-SHM):
  // then Stage and PutStaged send pixels of 32 bits laid out as the
  // window's SDL surface holds them.
  bool shared() const { return shared_memory_ != nullptr; }
  // Room in the shared memory for up to `rows` rows of `width` pixels, each
  // `width` * 4 bytes: says in `fitted` how many fit (at least one). The
  // server has read whatever was there before. Null when not shared().
  std::uint8_t* Stage(int width, int rows, int& fitted);
  // Has the server draw what was staged last at `x`, `y` in the window. It
  // reads it later: Flush sends the request.
  void PutStaged(int x, int y);
  void Flush();

  // Has the server copy the window's own rectangle at `x`, `y` of `width` x
  // `height` to `to_x`, `to_y` (the two may overlap), after the copies asked
  // before. False, having done nothing, when the window is not on X.
  bool CopyArea(int x, int y, int width, int height, int to_x, int to_y);
  // Finishes the copies asked since the last call: `missed` bounds the parts
  // of their targets, in window pixels, that the server could not fill
  // because their source was covered or off the screen. While the server
  // has last said that all of the window is visible, every copy succeeds
  // and nothing is waited for (a cover that comes meanwhile has the window
  // drawn anew, see Note); otherwise this waits for the server's word.
  void FinishCopies(PixelRect& missed);

  // Takes note of an X event that SDL passed on (SDL_SYSWMEVENT): says
  // whether the window is to be drawn anew, because part of it may be
  // covered now, and a copy that the server ran meanwhile may have moved
  // what it could not read.
  bool Note(const SDL_SysWMmsg& message);
  // Whether the server has said that all of the window is visible.
  bool unobscured() const { return unobscured_; }

 private:
  struct SharedImage;
  struct PlainImage;
  void StartSharedMemory();
  void StopSharedMemory();
  // The graphics context of what is drawn, made when first needed.
  void* DrawingGc();

  void* display_ = nullptr;
  unsigned long window_ = 0;  // the X window
  void* visual_ = nullptr;
  int depth_ = 0;
  void* gc_ = nullptr;        // made at the first rectangle sent
  void* quiet_gc_ = nullptr;  // copies that report nothing
  int descriptor_ = -1;
  bool unobscured_ = false;                     // the last word on the window's visibility
  bool copies_reported_ = false;                // copies asked since FinishCopies report
  std::unique_ptr<SharedImage> shared_memory_;  // while rectangles go through it
  std::unique_ptr<PlainImage> plain_shape_;     // described at the first rectangle sent
};

}  // namespace velmox::platform
