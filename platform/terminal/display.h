#pragma once

// The terminal as the screen: the picture drawn on the controlling terminal
// with character cells (see TerminalRenderer) or, on a terminal that shows
// pixels, as a kitty or sixel image (see PictureRenderer), on its alternate
// screen while mode 13h is on; the main screen comes back as it was, what it showed and
// the cursor where it stood, and the cursor shown. A
// terminal resize redraws everything; a terminal that stops taking output
// ends the run. Keys are read by TerminalInput, not here; a terminal that
// still echoes what is typed on it (it is not standard input, or not in raw
// mode) has its echo and line editing off while drawn on, so that typing
// cannot scribble over the picture.

#include <signal.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/linux/emergency_restore.h"
#include "platform/linux/virtual_console.h"
#include "platform/linux/write_all.h"
#include "platform/terminal/input.h"
#include "platform/terminal/picture.h"
#include "platform/terminal/renderer.h"

namespace velmox::platform {

class TerminalDisplay final : public DisplayDevice {
 public:
  // The smallest terminal that shows the picture (the bottom row may be cut).
  static constexpr int kLeastColumns = 40;
  static constexpr int kLeastRows = 24;

  // The controlling terminal, opened when first asked about; 24-bit colour
  // when COLORTERM is truecolor or 24bit, else the 256 xterm colours.
  TerminalDisplay();
  // The terminal open on `fd`, which stays open at the end, with `colours`;
  // it is not asked whether it shows pixels unless SetGraphicsQuery says so.
  TerminalDisplay(int fd, ColourMode colours);
  ~TerminalDisplay() override;

  // There is a terminal of at least 40 columns and 24 rows.
  bool CanShowGraphics() override;
  // No terminal, TERM=dumb, or the size it has.
  DisplayShortfall Shortfall() const override;
  void Open() override;
  void Close() override;
  // Draws what changed, and ends a note whose time is up.
  void Present(const Vga& vga, Clock::time_point now) override;
  // The resize pipe, and the end of a note.
  WaitPlan Waits(Clock::time_point now) const override;
  // A resize (the pipe marked, or a signal cut the wait short) redraws all.
  void Pump(const Vga& vga, Readiness ready, Keyboard& keyboard, Clock::time_point now) override;
  // Shows `note` as the terminal's title for kNoteTime, the title it had
  // pushed onto its title stack first and popped back when that time is up,
  // or when the screen is given back, by whatever way. Only on a terminal
  // that keeps a title stack (see GraphicsDetection); elsewhere nothing is
  // said.
  void ShowNote(const std::string& note, Clock::time_point now) override;
  static constexpr std::chrono::seconds kNoteTime{4};

  // The keyboard on the same terminal: what is typed while Open asks the
  // terminal whether it shows pixels goes there, in order.
  void SetInput(TerminalInput* input) { input_ = input; }
  // Whether Open asks at all (outside tmux and screen); else character cells.
  void SetGraphicsQuery(bool ask) { ask_graphics_ = ask; }
  // The picture as an image, when the terminal said it can show one.
  const PictureRenderer* picture() const { return picture_ ? &*picture_ : nullptr; }

 private:
  bool HaveTerminal();
  std::optional<TerminalSize> QuerySize() const;
  // Drains the resize pipe; whether a resize was signalled since the last call.
  bool TakeResize();
  void Resize();
  void Draw(const Vga& vga);
  void Write(std::string_view bytes);
  void StopResizeNotification();
  void Quieten();
  void Unquieten();
  void DetectPicture();
  // The title as it was before the note, if a note stands there.
  void EndNote();

  int fd_ = -1;
  bool owns_fd_ = false;
  // The terminal opened here is non-blocking: a write goes at once, and
  // waits only when the terminal takes nothing.
  WriteBlocking blocking_ = WriteBlocking::kMayBlock;
  bool tried_to_open_ = false;
  bool terminal_can_draw_ = true;
  TerminalRenderer renderer_;
  bool open_ = false;
  std::array<int, 2> resize_pipe_ = {-1, -1};
  struct sigaction previous_resize_action_ {};
  bool resize_action_installed_ = false;
  TerminalSize size_{};
  bool drawn_ = false;
  std::uint64_t drawn_version_ = 0;
  std::string frame_;
  TerminalInput* input_ = nullptr;
  bool ask_graphics_ = false;
  std::optional<PictureRenderer> picture_;
  bool showing_picture_ = false;
  // What takes the screen over: the alternate screen, and the key reports
  // the terminal offers.
  std::string take_over_;
  // What gives the screen back (the image deleted first, when there is one,
  // then the key reports as they were).
  std::string give_back_;
  // The settings found on a terminal whose echo was turned off while drawing.
  std::optional<termios> echoing_;
  // Those settings, the screen and a redraw after a stop, for a signal.
  RestoreEntry termios_restore_;
  RestoreEntry screen_restore_;
  RestoreEntry redraw_restore_;
  // Whether the terminal keeps a title stack; when the note in its title
  // gives way, and the pop that puts the title back on the way out.
  bool title_stack_ = false;
  std::optional<Clock::time_point> note_until_;
  RestoreEntry note_restore_;
  // A Linux virtual console's screen as found: it has no alternate screen,
  // so what was on it is written back into its screen memory at the end.
  std::optional<VirtualConsoleScreen> console_screen_;
};

}  // namespace velmox::platform
