#include "platform/machine.h"

#include <algorithm>

#include "platform/host_stop.h"
#include "platform/linux/descriptor_wait.h"

namespace velmox::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// An empty poll this soon after another counts as a busy loop.
constexpr auto kBusyPollGap = milliseconds(1);
// How long a busy loop's empty poll may wait for input.
constexpr auto kIdleInputWait = milliseconds(4);
// The longest sleep of a clock read: one hundredth.
constexpr auto kLongestClockSleep = milliseconds(10);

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
  vga_.SetDisplayAttached(chosen_ != nullptr);
  return vga_.QueryFunctionality();
}

void Machine::SetVideoMode(std::uint8_t mode) {
  const bool graphics = (mode & 0x7F) == kGraphicsMode320x200;
  if (!graphics && open_display_ != nullptr) {
    DisplayDevice* closing = open_display_;
    open_display_ = nullptr;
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
      return;
    } catch (const HostStop& stop) {
      // A display that said it could show the picture and then could not
      // open: the next one that can takes its place.
      if (stop.reason() != HostStop::Reason::kDisplayFailed) throw;
      auto next = std::find(candidates_.begin(), candidates_.end(), chosen_);
      chosen_ = nullptr;
      for (++next; next != candidates_.end() && chosen_ == nullptr; ++next) {
        if ((*next)->CanShowGraphics()) chosen_ = *next;
      }
      if (chosen_ == nullptr) throw;
    }
  }
}

bool Machine::IdleAgain(std::optional<Clock::time_point>& last_empty) {
  const auto now = Clock::now();
  const bool busy = last_empty.has_value() && now - *last_empty < kBusyPollGap;
  last_empty = now;
  return busy;
}

std::optional<KeyEntry> Machine::CheckKey() {
  Service(nanoseconds::zero());
  if (keyboard_.empty() && IdleAgain(last_empty_check_)) {
    const bool key_wait = !clock_read_since_check_ && vga_.version() == version_at_check_;
    Service(key_wait ? key_wait_limit_ : kIdleInputWait);
    last_empty_check_ = Clock::now();
  }
  version_at_check_ = vga_.version();
  clock_read_since_check_ = false;
  if (!keyboard_.empty()) last_empty_check_.reset();
  return keyboard_.Peek();
}

KeyEntry Machine::ReadKey() {
  for (;;) {
    if (auto entry = keyboard_.Take()) return *entry;
    Service(key_wait_limit_);
  }
}

void Machine::FlushKeys() {
  Service(nanoseconds::zero());
  keyboard_.Flush();
}

StdinRead Machine::ReadStdin() {
  Service(nanoseconds::zero());
  StdinRead read = dos_.ReadStdin(nanoseconds::zero());
  if (read.result == StdinRead::Result::kNothingWaiting && IdleAgain(last_empty_read_)) {
    Service(kIdleInputWait);
    read = dos_.ReadStdin(nanoseconds::zero());
    last_empty_read_ = Clock::now();
  }
  if (read.result != StdinRead::Result::kNothingWaiting) last_empty_read_.reset();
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

void Machine::WriteStdout(std::span<const std::uint8_t> bytes) { dos_.WriteStdout(bytes); }

void Machine::Bell() { dos_.DirectConsoleOutput(0x07); }

TimeReading Machine::GetTime() {
  ClockReading reading = dos_.GetTime();
  if (last_time_ == reading.time && reading.until_next_hundredth > nanoseconds::zero()) {
    Service(std::min<nanoseconds>(reading.until_next_hundredth, kLongestClockSleep));
    reading = dos_.GetTime();
  }
  last_time_ = reading.time;
  clock_read_since_check_ = true;
  return reading.time;
}

void Machine::Service(nanoseconds wait) {
  const auto now = Clock::now();
  if (terminal_input_ != nullptr) {
    terminal_input_->Pump(keyboard_, now);
    if (const auto deadline = terminal_input_->deadline()) {
      wait =
          std::min<nanoseconds>(wait, std::max<nanoseconds>(*deadline - now, nanoseconds::zero()));
    }
  }
  if (!keyboard_.empty()) wait = nanoseconds::zero();
  const int extra_fd = terminal_input_ != nullptr ? terminal_input_->descriptor() : -1;
  if (open_display_ != nullptr) {
    open_display_->Service(vga_, keyboard_, wait, extra_fd);
  } else {
    if (wait > nanoseconds::zero()) WaitForReadable({extra_fd, dos_.StdinDescriptor()}, wait);
  }
  if (terminal_input_ != nullptr && wait > nanoseconds::zero()) {
    terminal_input_->Pump(keyboard_, Clock::now());
  }
}

}  // namespace velmox::platform
