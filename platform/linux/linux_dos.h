#pragma once

#include <termios.h>

#include <ctime>
#include <functional>
#include <optional>
#include <utility>

#include "platform/dos.h"
#include "platform/linux/emergency_restore.h"

namespace velmox::platform {

// The clock reading of the local time of day `local` at `nanoseconds`
// (0 to 999,999,999) into its second: whole hundredths, and the time until
// the next one. A leap second (second 60) reads as the last second of its
// minute, so that the time of day never passes 23:59:59.99.
ClockReading ClockReadingAt(const tm& local, long nanoseconds);

// Dos over the Linux process: descriptors 0 and 1, the local clock, termios.
class LinuxDos final : public Dos {
 public:
  // With `window_console`, standard input and output count as the console
  // whatever they are (the window is the console, and they are neither read
  // as keys nor written as text), and the terminal's modes are not touched.
  explicit LinuxDos(bool window_console = false) : window_console_(window_console) {}
  ~LinuxDos() override;

  bool IsConsole(int handle) override;
  StdinRead ReadStdin() override;
  int StdinDescriptor() const override { return 0; }
  void WriteStdout(std::span<const std::uint8_t> bytes) override;
  void SetOutputWait(const std::function<void()>& while_waiting) override {
    output_wait_ = while_waiting;
  }
  void DirectConsoleOutput(std::uint8_t byte) override;
  ClockReading GetTime() override;
  bool CtrlCChecking() override;
  void SwitchCtrlCCheckingOff() override;
  void RestoreCtrlCChecking() override;
  void WriteDiagnostic(std::string_view line) override;
  std::optional<std::string> Environment(std::string_view name) override;

 private:
  bool window_console_;
  termios found_{};
  bool raw_ = false;
  RestoreEntry termios_restore_;  // found_, for a signal
  std::function<void()> output_wait_;
  bool terminal_modes_owed_ = false;  // an escape sequence went to a terminal
  RestoreEntry modes_restore_;        // their reset, for a signal
  // The local time of the last second read: the offset from UTC changes
  // only at a whole second, so the clock is read again within it alone.
  std::optional<time_t> local_second_;
  tm local_{};
};

}  // namespace velmox::platform
