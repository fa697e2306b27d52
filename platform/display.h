#pragma once

// A display device presents the VGA model to a person and feeds the keyboard
// queue: the window, the terminal (cells or a picture), the console, the page.
// The VGA model knows nothing of it; the machine opens it when mode 13h is
// switched on and closes it when the mode is switched back.
//
// A display does three things, each when the machine says: it presents the
// picture's changes; it names what it waits on (its descriptors, and a moment
// by which it must be pumped whatever comes); and, once the machine's one
// wait has found some of them ready, it pumps them: what it read becomes key
// entries in the queue, host actions (Alt+Enter's request reaches the queue
// from the PC keyboard; a closed window or a lost connection ends the run
// with HostStop), or a picture to present again. It never waits for input
// itself and reads the time only as the machine hands it over.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/host.h"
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

// What a display waits on until its next pump.
struct WaitPlan {
  static constexpr std::size_t kMostWatches = 3;
  std::array<Watch, kMostWatches> watches{};
  std::size_t count = 0;
  // When it is to be pumped at the latest, whatever comes (a note that
  // gives way, say).
  std::optional<Host::Clock::time_point> deadline;
  // Input already read off its descriptors and not pumped yet: the pump
  // comes before any wait.
  bool pending = false;
  // Its input comes with no descriptor to tell of it: pumped after every wait.
  bool untold = false;
  // Presenting read all of its descriptors just now and found nothing (the
  // window's flush reads its connection).
  bool looked_at = false;

  void Add(int fd, unsigned events = kReadable) {
    if (count < kMostWatches) watches[count++] = Watch{.fd = fd, .events = events};
  }
};

class DisplayDevice {
 public:
  using Clock = Host::Clock;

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

  // Shows what changed in the picture since it was last shown, if anything,
  // as of `now`. Costs no system call when nothing changed. May throw
  // HostStop.
  virtual void Present(const Vga& vga, Clock::time_point now) = 0;

  // What to wait on until the next pump, as of `now`.
  virtual WaitPlan Waits(Clock::time_point now) const = 0;

  // Reads what `ready` marks of the descriptors Waits named (bit i for the
  // i-th; none after a wait that a signal cut short or that reached the
  // plan's deadline), without waiting: keys into `keyboard`, and whatever
  // the picture needs presented again. Throws HostStop when the person
  // closed the display or its connection was lost.
  virtual void Pump(const Vga& vga, Readiness ready, Keyboard& keyboard, Clock::time_point now) = 0;

  // Whether the display reads the keys of descriptor `fd` itself (standard
  // input on the console it shows on), so that no one else waits on it.
  virtual bool ReadsInputOf(int /*fd*/) const { return false; }

  // Alt+Enter: full screen, or back. A display with no full screen does nothing.
  virtual void ToggleFullScreen() {}

  // Tells the person `note` (where a picture went, why it was not saved)
  // for a few seconds from `now`, beside the picture and without disturbing
  // it: the window's title, say. A display with no such place says nothing.
  virtual void ShowNote(const std::string& /*note*/, Clock::time_point /*now*/) {}
};

}  // namespace velmox::platform
