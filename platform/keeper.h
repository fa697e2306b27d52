#pragma once

// What keeps the screen for a person, behind the machine: the picture that
// Print Screen saves, and the recording of everything mode 13h shows. The
// host implements them (platform/capture on Linux, the page in the
// browser); the machine calls them on the path that shows the picture, so
// that keeping it costs no wake-up of its own.

#include <string>

#include "platform/host.h"
#include "platform/pc/vga.h"

namespace velmox::platform {

class ScreenKeeper {
 public:
  ScreenKeeper() = default;
  ScreenKeeper(const ScreenKeeper&) = delete;
  ScreenKeeper& operator=(const ScreenKeeper&) = delete;
  virtual ~ScreenKeeper() = default;

  // Print Screen: keeps the picture as `vga` shows it now. Returns what to
  // tell the person (where it went, or why it could not be saved); a failure
  // never ends the run. Empty: nothing to tell.
  virtual std::string SaveScreen(const Vga& vga) = 0;
};

class ScreenRecorder {
 public:
  ScreenRecorder() = default;
  ScreenRecorder(const ScreenRecorder&) = delete;
  ScreenRecorder& operator=(const ScreenRecorder&) = delete;
  virtual ~ScreenRecorder() = default;

  // Mode 13h shows `vga` at `now`: each service while it is on. Returns what
  // to tell the person (the recording stopped, and why), once; else empty.
  virtual std::string Shown(const Vga& vga, Host::Clock::time_point now) = 0;
  // The picture stops showing at `now` (mode 13h off, or the run's end).
  virtual void Stopped(Host::Clock::time_point now) = 0;
};

}  // namespace velmox::platform
