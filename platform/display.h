#pragma once

// A display device presents the VGA model to a person and feeds the keyboard
// queue: the window, the terminal (cells or a picture), the page. The VGA
// model knows nothing of it; the machine opens it when mode 13h is switched on
// and closes it when the mode is switched back.

#include <chrono>
#include <string>

#include "platform/pc/keyboard.h"
#include "platform/pc/vga.h"

namespace velmox::platform {

// Why a device cannot show the picture, for the one line that tells the
// person: what it found ("the terminal is 39×24") and what would work
// ("at least 40×24"). Either may be empty.
struct DisplayShortfall {
  std::string found;
  std::string needed;
};

class DisplayDevice {
 public:
  DisplayDevice() = default;
  DisplayDevice(const DisplayDevice&) = delete;
  DisplayDevice& operator=(const DisplayDevice&) = delete;
  virtual ~DisplayDevice() = default;

  // Whether the device can show the 320 x 200, 256-colour picture now. Cheap
  // after the first answer; never takes the screen over.
  virtual bool CanShowGraphics() = 0;

  // After CanShowGraphics said no: what was found and what would work.
  virtual DisplayShortfall Shortfall() const { return {}; }

  // Takes the screen over for mode 13h. Throws HostStop when it cannot.
  virtual void Open() = 0;

  // Gives the screen back: cleared, cursor at the top left and shown, colours
  // and modes as found. Does nothing when not open.
  virtual void Close() = 0;

  // Shows the picture when it changed since it was last shown, moves waiting
  // input into the keyboard queue, and waits at most `wait` for more input,
  // returning early when a key arrives or when `extra_fd` (a descriptor of
  // other input, or -1) becomes readable. Returns whether `extra_fd` is
  // readable (or hung up), looked at without waiting when `wait` is zero, so
  // that the caller reads it only then. Costs no system call of its own when
  // nothing changed and nothing arrived, beyond the one wait. May throw
  // HostStop.
  virtual bool Service(const Vga& vga, Keyboard& keyboard, std::chrono::nanoseconds wait,
                       int extra_fd) = 0;

  // Tells the person `note` (where a picture went, why it was not saved)
  // for a few seconds, beside the picture and without disturbing it: the
  // window's title, say. A display with no such place says nothing.
  virtual void ShowNote(const std::string& /*note*/) {}
};

}  // namespace velmox::platform
