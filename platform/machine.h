#pragma once

// The PC that the system runs on: the VGA adapter, the keyboard queue and
// MS-DOS, with the host's displays and terminal behind them. Every service that
// reaches the host goes through here, so that the picture is shown and input
// is gathered whenever the system polls. The machine knows no host: it
// waits, sleeps and reads the monotonic clock through `Host`.
//
// The system's two waits are busy loops; the machine makes them cheap the way
// a hypervisor does for a polling guest (see IdlePolicy): a clock read that
// finds the same hundredth as the read before it sleeps until the next
// hundredth, or within a clock wait to the next hundredth where the count of
// tenths can change, serving the display meanwhile; and
// empty keyboard checks or input reads back to back wait for input, longer
// and longer while nothing else happens. Each wake-up costs one wait on every
// input descriptor at once, and only what that wait marked is read. What a
// person sees does not change.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/dos.h"
#include "platform/fresh_look.h"
#include "platform/host.h"
#include "platform/idle_policy.h"
#include "platform/input_source.h"
#include "platform/keeper.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/vga.h"

namespace velmox::platform {

class Machine {
 public:
  // The PC model byte at F000:FFFE and the BIOS keyboard flags at 0040:0096:
  // an AT-class machine with a 101/102-key enhanced keyboard.
  static constexpr std::uint8_t kModelByte = 0xFC;
  static constexpr std::uint8_t kKeyboardFlags = 0x10;

  // A write to standard output that waits for its reader serves the
  // displays meanwhile (see ServeWhileOutputWaits).
  Machine(Dos& dos, Host& host) : dos_(dos), host_(host) {
    dos_.SetOutputWait([this] { ServeWhileOutputWaits(); });
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine() { dos_.SetOutputWait({}); }

  // Displays to try, best first; the first that can show the picture is used.
  // The machine does not own them: a display gives its screen back when it is
  // destroyed, if nothing closed it before.
  void AddDisplay(DisplayDevice& display) { candidates_.push_back(&display); }
  // The terminal on standard input as a keyboard.
  void SetTerminalInput(InputSource* input) { terminal_input_ = input; }
  // What Print Screen saves the screen with; without one it does nothing.
  void SetScreenKeeper(ScreenKeeper* keeper) { keeper_ = keeper; }
  // What records everything mode 13h shows, at each service that shows it.
  void SetScreenRecorder(ScreenRecorder* recorder) { recorder_ = recorder; }
  // The longest wait of an empty key check in a run of them with nothing else
  // between (see IdlePolicy): a quarter of a second unless a display that
  // sleeps cheaply until input (the browser's) asks for more.
  void SetKeyWaitLimit(std::chrono::nanoseconds limit) { idle_.SetLongestWait(limit); }

  Vga& vga() { return vga_; }
  const Vga& vga() const { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
  Dos& dos() { return dos_; }
  DisplayDevice* open_display() const { return open_display_; }

  // INT 10h 1Bh: picks the display the first time one can show the picture.
  // When none can, one line on standard error says why, once; so does each
  // display passed over that found something wrong.
  FunctionalityInfo QueryFunctionality();
  // INT 10h 00h: opens the chosen display when mode 13h comes on (the next
  // one that can, if it fails to open, with one line on standard error that
  // says why), closes it when another mode does.
  void SetVideoMode(std::uint8_t mode);

  // INT 16h 11h: the first key entry, left in the queue.
  std::optional<KeyEntry> CheckKey();
  // INT 16h 10h: the first key entry, taken; waits for one. Throws HostStop
  // when there is neither a display nor a terminal that could give one.
  KeyEntry ReadKey();
  // INT 21h 0Ch: discards every waiting key.
  void FlushKeys();

  // INT 21h 44h/00h, 33h and the environment, with host arithmetic.
  bool IsConsole(int handle);
  bool CtrlCChecking();
  void SwitchCtrlCCheckingOff();
  void RestoreCtrlCChecking();
  std::optional<std::string> Environment(std::string_view name);
  void WriteDiagnostic(std::string_view line);

  // INT 21h 3Fh on handle 0: never waits more than a few milliseconds.
  StdinRead ReadStdin();
  // INT 21h 40h on handle 1.
  void WriteStdout(std::span<const std::uint8_t> bytes);
  // INT 21h 06h with the bell.
  void Bell();
  // INT 21h 2Ch.
  TimeReading GetTime();

  // Shows the picture, gathers input, and waits at most `wait` for a key (or,
  // with `for_stdin`, for a byte on redirected standard input as well): one
  // wait on what the open display names and the other input together, and
  // only what it marked is read.
  void Service(std::chrono::nanoseconds wait, bool for_stdin = false);

 private:
  void OpenChosenDisplay();
  // While a write to standard output waits for a reader that has stopped,
  // the picture is shown and keys are gathered, held in the queue for the
  // system. Only a person can end such a run: Ctrl+C typed meanwhile, or
  // any key when the system looked for one just before the write (a loop
  // that a key ends), gives the write up as a failure of standard output.
  void ServeWhileOutputWaits();
  // How long an empty key check or input read may wait; output since the
  // last one counts as other work.
  std::chrono::nanoseconds IdleWait();
  // Serves the display for as long as IdleWait says, then notes the wait's end.
  void IdleService(bool for_stdin);
  // Tells the person `note` on the open display.
  void Tell(const std::string& note);

  Dos& dos_;
  Host& host_;
  Vga vga_;
  Keyboard keyboard_;
  std::vector<DisplayDevice*> candidates_;
  DisplayDevice* chosen_ = nullptr;
  DisplayDevice* open_display_ = nullptr;
  bool shortfall_told_ = false;
  InputSource* terminal_input_ = nullptr;
  ScreenKeeper* keeper_ = nullptr;
  ScreenRecorder* recorder_ = nullptr;
  IdlePolicy idle_;
  std::uint64_t idle_version_ = 0;  // of the picture at the last empty check
  bool key_looked_for_ = false;     // since the last write to standard output
  bool write_ends_on_key_ = false;  // a key looked for before the write going on
  // The keys are read from redirected standard input, not from the queue
  // (the last look for a key was there).
  bool keys_from_stdin_ = false;
  // The last time the display's inputs and the other input were found empty.
  NothingToRead nothing_to_read_;
};

}  // namespace velmox::platform
