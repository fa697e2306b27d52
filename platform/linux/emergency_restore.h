#pragma once

// What must be put back if the process is ended or stopped by a signal: the
// terminal settings as found, and the bytes that give a taken-over terminal
// screen back; and what must be taken over again when it goes on. The
// handlers do only async-signal-safe work: write(2), tcgetattr(3),
// tcsetattr(3) and their kin, then the signal's default action. Nothing here
// waits for a terminal that stops reading: the settings come back first, and
// what the terminal does not take of the bytes within a short bound is given
// up.

#include <linux/vt.h>
#include <termios.h>

#include <chrono>
#include <string_view>

namespace velmox::platform {

// The longest that giving a terminal back waits for it to take the bytes.
inline constexpr std::chrono::nanoseconds kWriteBound = std::chrono::milliseconds(50);

// What may be done with output still queued for a terminal that takes no more.
enum class UnsentOutput {
  kKeep,     // it may be the program's own report: keep it, give up the new bytes
  kDiscard,  // it is a picture being left: discard it to make room
};

// Writes what `fd` takes of `bytes` within kWriteBound, without blocking
// (the descriptor is made non-blocking meanwhile), and gives up the rest.
// Async-signal-safe; errno is kept.
void WriteWithinBound(int fd, std::string_view bytes, UnsentOutput unsent) noexcept;

// The end of a run on the terminal `fd`: its settings as `found`, once what
// was typed on it has stopped arriving (no byte for a moment, or at most a
// quarter of a second), every byte of it discarded. From then on until the
// process ends, the signals that the terminal's keys send (SIGINT, SIGQUIT,
// SIGTSTP) are ignored, so that a key typed right after the one that ended
// the run cannot end it a second time. Does not wait for the output to
// drain: the terminal may have stopped reading.
void GiveSettingsBack(int fd, const termios& found);

// The settings to put back on `fd` (those of the terminal on standard input,
// as found) and the ones the program put in force instead (`taken`), which
// come back when a stopped run goes on.
void RememberTermios(int fd, const termios& found, const termios& taken);
void ForgetTermios();

// The same for the terminal that a display has quietened.
void RememberDisplayTermios(int fd, const termios& found, const termios& taken);
void ForgetDisplayTermios();

// The bytes that give the screen of the terminal on `fd` back, and those that
// take it over again (each at most 255). After a stopped run has taken the
// screen over again, one byte is written to `redraw_fd`, so that the display
// knows to draw the whole picture.
void RememberScreen(int fd, std::string_view give_back, std::string_view take_over, int redraw_fd);
void ForgetScreen();

// A virtual console that a display switched to its own picture: the
// console's display mode (KDSETMODE), keyboard mode (KDSKBMODE) and switching
// mode (VT_SETMODE) as found and as taken, and the DRM device whose master
// the display holds (or -1). Giving it back drops the master first, so that
// the console's own framebuffer returns when text mode comes on; taking it
// over again sets the master and the taken modes, then writes one byte to
// `redraw_fd` so that the display puts its picture on the screen again.
// Each step is one ioctl: nothing waits.
struct ConsoleModes {
  int display_mode = 0;
  int keyboard_mode = 0;
  vt_mode switching{};
};
void RememberConsole(int console_fd, int drm_fd, const ConsoleModes& found,
                     const ConsoleModes& taken, int redraw_fd);
void ForgetConsole();

// Runs every restore now; async-signal-safe.
void EmergencyRestore() noexcept;

// Every signal that ends the process (see EndingSignals): restore, then end
// by the same signal. SIGTSTP: give the terminal back, then stop; when the
// run goes on, take it over again. SIGCONT after a stop that could not be
// handled (SIGSTOP): the same taking over, if the terminal settings are no
// longer the program's. SIGTTIN and SIGTTOU keep their default: they stop a
// run that is not in the foreground, which must not touch the terminal.
// SIGPIPE is ignored, so a failed write is an error that the writer sees.
void InstallEmergencyRestore();

}  // namespace velmox::platform
