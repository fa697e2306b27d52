#pragma once

// The console display: the 320 x 200 picture of mode 13h full screen on a
// Linux virtual console with no desktop, through the kernel's mode setting
// (see DrmScreen), and the console's keyboard. As in the window, the picture
// has the 4:3 shape of a CRT, sharp (in whole blocks of screen pixels where
// the screen is large enough), centred, black around it, with the DAC's
// colours.
//
// While the picture shows, the console is in graphics mode (the kernel draws
// no text on it) and its keyboard in medium-raw mode (key codes, which are
// the PC's scan codes: see ConsoleKeys). The console's switching is this
// program's (VT_PROCESS): Ctrl+Alt+F<n> asks for another console, and the
// kernel asks, by a signal, before it switches away and after it switches
// back; meanwhile the program does not draw, and the keys typed on the other
// console never reach it. Every mode comes back when the picture goes, and
// also on a signal, a crash or a stop (on the restore list: the master of
// the device is dropped first, so that the console's own framebuffer comes
// back with text mode).

#include <linux/vt.h>
#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/display.h"
#include "platform/kms/drm_screen.h"
#include "platform/kms/keys.h"
#include "platform/linux/emergency_restore.h"
#include "platform/picture_layout.h"
#include "platform/picture_pipeline.h"

namespace velmox::platform {

// A console's modes: display (KDSETMODE), keyboard (KDSKBMODE) and switching
// (VT_SETMODE).
struct ConsoleModes {
  int display_mode = 0;
  int keyboard_mode = 0;
  vt_mode switching{};
};

// The signal by which the kernel asks the program to give its console up and
// tells it that it has the console again.
int ConsoleSwitchSignal();

class ConsoleDisplay final : public DisplayDevice {
 public:
  ConsoleDisplay() = default;
  ~ConsoleDisplay() override;

  // True only with no desktop (neither DISPLAY nor WAYLAND_DISPLAY), TERM
  // linux, a controlling terminal that is a virtual console, and a DRM
  // device that this program can drive, which it then keeps for Open. The
  // answer is kept.
  bool CanShowGraphics() override;
  // On a virtual console: why the DRM device cannot be driven and what would
  // let it; elsewhere nothing (the console display is not for it).
  DisplayShortfall Shortfall() const override;
  // Throws HostStop(kDisplayFailed) when the console cannot be switched to
  // the picture; then the console is as it was.
  void Open() override;
  void Close() override;
  void Present(const Vga& vga, Clock::time_point now) override;
  // The console's keys, and the pipe of its switching notes.
  WaitPlan Waits(Clock::time_point now) const override;
  // Keys typed on the console are read here; a switch away or back, or a
  // stopped run that went on, is handled and the picture drawn again.
  void Pump(const Vga& vga, Readiness ready, Keyboard& keyboard, Clock::time_point now) override;
  // Standard input on this same console is read as keys here.
  bool ReadsInputOf(int fd) const override { return open_ && fd == 0 && stdin_is_console_; }

 private:
  bool is_open() const { return open_; }
  void Draw(const Vga& vga);
  // Reads what the console sent; asks for the console that Ctrl+Alt+F<n> named.
  void ReadKeys(Keyboard& keyboard);
  // What the switch signal and a stopped run going on left in the pipe.
  void HandleNotes();
  void SwitchAway();
  void SwitchBack();
  void RestoreModes() noexcept;

  bool probed_ = false;
  int console_fd_ = -1;
  int console_number_ = 0;  // the N of /dev/ttyN
  dev_t console_device_ = 0;
  std::optional<DrmScreen> screen_;
  DisplayShortfall shortfall_;

  bool open_ = false;
  bool active_ = false;  // the console is on the screen, and the picture with it
  bool stdin_is_console_ = false;
  std::array<int, 2> note_pipe_{-1, -1};
  struct sigaction previous_switch_action_ {};
  bool switch_action_installed_ = false;
  bool modes_read_ = false;  // found_modes_ holds the console's modes as found
  ConsoleModes found_modes_;
  ConsoleModes taken_modes_;
  std::optional<termios> found_termios_;
  // On the restore list while open, each undone by the one after it when
  // given back: the settings, the console's modes, the device's master, and
  // the note that a stopped run went on.
  RestoreEntry termios_restore_;
  RestoreEntry display_mode_restore_;
  RestoreEntry switching_restore_;
  RestoreEntry keyboard_restore_;
  RestoreEntry master_restore_;
  RestoreEntry redraw_restore_;
  ConsoleKeys keys_;

  // The screen's buffer is drawn in place: what a scroll moved is drawn anew.
  PicturePipeline picture_{PicturePixels::kColours, ScrollFollowing::kRedraw};
  PictureLayout layout_;
  bool needs_draw_ = true;
};

}  // namespace velmox::platform
