#include "platform/machine.h"

#include <algorithm>

#include "platform/display_service.h"
#include "platform/host_stop.h"

namespace velmox::platform {

namespace {

using std::chrono::nanoseconds;

// "the terminal is 39×24; it needs at least 40×24, or a desktop for a
// window": what every display found, then what would have worked, the last
// display's need first (the one the person is nearest to having).
std::string ShortfallLine(const std::vector<DisplayDevice*>& displays) {
  std::string line;
  std::string needed;
  for (const DisplayDevice* display : displays) {
    const DisplayShortfall shortfall = display->Shortfall();
    if (!shortfall.found.empty()) {
      if (!line.empty()) line += "; ";
      line += shortfall.found;
    }
    if (!shortfall.needed.empty()) {
      needed.insert(0, needed.empty() ? shortfall.needed : shortfall.needed + ", or ");
    }
  }
  if (line.empty()) line = "no display can show the picture";
  if (!needed.empty()) {
    line += "; it needs ";
    line += needed;
  }
  return line;
}

// The character code of Ctrl+C.
constexpr std::uint8_t kCtrlC = 0x03;

}  // namespace

FunctionalityInfo Machine::QueryFunctionality() {
  if (chosen_ == nullptr) {
    for (DisplayDevice* candidate : candidates_) {
      if (candidate->CanShowGraphics()) {
        chosen_ = candidate;
        break;
      }
    }
  }
  if (!shortfall_told_) {
    shortfall_told_ = true;
    if (chosen_ == nullptr) {
      dos_.WriteDiagnostic(ShortfallLine(candidates_));
    } else {
      // A display that was there and could not be used is not passed over
      // in silence (a desktop whose window cannot open, say).
      for (const DisplayDevice* passed : candidates_) {
        if (passed == chosen_) break;
        const std::string found = passed->Shortfall().found;
        if (!found.empty()) dos_.WriteDiagnostic(found + "; the next display shows the picture");
      }
    }
  }
  vga_.SetDisplayAttached(chosen_ != nullptr);
  return vga_.QueryFunctionality();
}

void Machine::SetVideoMode(std::uint8_t mode) {
  const bool graphics = (mode & 0x7F) == kGraphicsMode320x200;
  if (!graphics && recorder_ != nullptr && vga_.mode() == kGraphicsMode320x200) {
    recorder_->Stopped(host_.Now());
  }
  if (!graphics && open_display_ != nullptr) {
    DisplayDevice* closing = open_display_;
    open_display_ = nullptr;
    nothing_to_read_ = {};
    closing->Close();
  }
  vga_.SetMode(mode);
  if (graphics && open_display_ == nullptr && chosen_ != nullptr) OpenChosenDisplay();
}

void Machine::OpenChosenDisplay() {
  for (;;) {
    try {
      chosen_->Open();
      open_display_ = chosen_;
      nothing_to_read_ = {};
      return;
    } catch (const HostStop& stop) {
      // A display that said it could show the picture and then could not
      // open: the next one that can takes its place, once its reason is on
      // standard error (with none left, the reason ends the run).
      if (stop.reason() != HostStop::Reason::kDisplayFailed) throw;
      auto next = std::find(candidates_.begin(), candidates_.end(), chosen_);
      chosen_ = nullptr;
      for (++next; next != candidates_.end() && chosen_ == nullptr; ++next) {
        if ((*next)->CanShowGraphics()) chosen_ = *next;
      }
      if (chosen_ == nullptr) throw;
      dos_.WriteDiagnostic(std::string(stop.what()) + "; the next display shows the picture");
    }
  }
}

nanoseconds Machine::IdleWait() {
  if (vga_.version() != idle_version_) {
    idle_version_ = vga_.version();
    idle_.OtherWork();
  }
  return idle_.EmptyCheck(host_.Now());
}

void Machine::IdleService(bool for_stdin) {
  Service(IdleWait(), for_stdin);
  // A wait may end late (a busy host, a browser's timer): the next check is
  // back to back if it follows the true end.
  idle_.WaitEnded(host_.Now());
}

std::optional<KeyEntry> Machine::CheckKey() {
  key_looked_for_ = true;
  keys_from_stdin_ = false;
  if (keyboard_.empty()) {
    IdleService(/*for_stdin=*/false);
  } else {
    Service(nanoseconds::zero());
  }
  if (!keyboard_.empty()) idle_.OtherWork();
  return keyboard_.Peek();
}

KeyEntry Machine::ReadKey() {
  keys_from_stdin_ = false;
  for (;;) {
    // With no display open and no terminal, no key can ever come.
    if (open_display_ == nullptr && terminal_input_ == nullptr && keyboard_.empty()) {
      throw HostStop(HostStop::Reason::kTerminalLost, "no keyboard to wait for");
    }
    if (auto entry = keyboard_.Take()) {
      idle_.OtherWork();
      return *entry;
    }
    IdleService(/*for_stdin=*/false);
  }
}

void Machine::FlushKeys() {
  Service(nanoseconds::zero());
  keyboard_.Flush();
}

StdinRead Machine::ReadStdin() {
  key_looked_for_ = true;
  keys_from_stdin_ = true;
  // The wait ends as soon as a byte is there, or standard input ends.
  IdleService(/*for_stdin=*/true);
  const StdinRead read = dos_.ReadStdin();
  if (read.result != StdinRead::Result::kNothingWaiting) idle_.OtherWork();
  return read;
}

bool Machine::IsConsole(int handle) { return dos_.IsConsole(handle); }

bool Machine::CtrlCChecking() { return dos_.CtrlCChecking(); }

void Machine::SwitchCtrlCCheckingOff() { dos_.SwitchCtrlCCheckingOff(); }

void Machine::RestoreCtrlCChecking() { dos_.RestoreCtrlCChecking(); }

std::optional<std::string> Machine::Environment(std::string_view name) {
  return dos_.Environment(name);
}

void Machine::WriteDiagnostic(std::string_view line) { dos_.WriteDiagnostic(line); }

void Machine::WriteStdout(std::span<const std::uint8_t> bytes) {
  idle_.OtherWork();
  write_ends_on_key_ = key_looked_for_;
  key_looked_for_ = false;
  dos_.WriteStdout(bytes);
}

void Machine::ServeWhileOutputWaits() {
  const std::size_t queued = keyboard_.size();
  Service(nanoseconds::zero());
  // The keys that came in now, looked at in a copy of the queue.
  Keyboard typed = keyboard_;
  for (std::size_t i = 0; i < queued; ++i) typed.Take();
  bool ends = false;
  while (const auto entry = typed.Take()) {
    ends = ends || write_ends_on_key_ || entry->character == kCtrlC;
  }
  if (ends) {
    throw HostStop(HostStop::Reason::kOutputFailed,
                   "cannot write to standard output: nothing reads it, and a key ended the run");
  }
}

void Machine::Bell() { dos_.DirectConsoleOutput(0x07); }

TimeReading Machine::GetTime() {
  ClockReading reading = dos_.GetTime();
  if (const nanoseconds sleep = idle_.ClockRead(reading); sleep > nanoseconds::zero()) {
    // The sleep serves the display (its events, keys, a resize), unless a key
    // is already waiting: then the display would not wait at all, and a plain
    // sleep of a hundredth at most follows the service.
    if (keyboard_.empty() || keys_from_stdin_) {
      Service(sleep);
    } else {
      Service(nanoseconds::zero());
      host_.Sleep(std::min(sleep, IdlePolicy::kHundredth));
    }
    reading = dos_.GetTime();
  }
  idle_.ClockReturned(reading.time);
  return reading.time;
}

void Machine::Service(nanoseconds wait, bool for_stdin) {
  DisplayDevice* const display = open_display_;
  const int input_fd = terminal_input_ != nullptr ? terminal_input_->descriptor() : -1;
  // A key held back (a lone Esc) is let go on time.
  const std::optional<Host::Clock::time_point> input_deadline =
      terminal_input_ != nullptr ? terminal_input_->deadline() : std::nullopt;
  const int stdin_fd = for_stdin ? dos_.StdinDescriptor() : -1;
  int extra_fd = stdin_fd >= 0 ? stdin_fd : input_fd;
  // Standard input on the console that the display reads keys from is its own.
  if (display != nullptr && extra_fd >= 0 && display->ReadsInputOf(extra_fd)) extra_fd = -1;
  // The recording sees what the display is about to show, at that moment.
  if (recorder_ != nullptr && vga_.mode() == kGraphicsMode320x200) {
    Tell(recorder_->Shown(vga_, host_.Now()));
  }
  const bool extra_ready = ServeDisplay(host_, display, vga_, keyboard_,
                                        ServiceRequest{.wait = wait,
                                                       .extra_fd = extra_fd,
                                                       .deadline = input_deadline,
                                                       .keys_end_wait = !keys_from_stdin_},
                                        nothing_to_read_);
  if (terminal_input_ != nullptr) {
    // Read only what the wait marked, and the held-back key when it is due; a
    // source with no descriptor cannot be waited on, and is read every time.
    const bool input_ready = input_fd < 0 || (extra_ready && extra_fd == input_fd);
    if (input_ready || (input_deadline && host_.Now() >= *input_deadline)) {
      terminal_input_->Pump(keyboard_, host_.Now());
    }
  }
  // Alt+Enter: the display switches, and the system gets no key.
  if (keyboard_.TakeFullScreenToggleRequest() && open_display_ != nullptr) {
    open_display_->ToggleFullScreen();
  }
  // Print Screen: the screen as it shows now, no key for the system.
  if (keyboard_.TakeScreenSaveRequest() && keeper_ != nullptr) Tell(keeper_->SaveScreen(vga_));
}

void Machine::Tell(const std::string& note) {
  if (!note.empty() && open_display_ != nullptr) open_display_->ShowNote(note, host_.Now());
}

}  // namespace velmox::platform
