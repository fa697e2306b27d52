#pragma once

// MS-DOS as the system uses it (INT 21h), stood in for by the host: device
// information of handles 0 and 1, reading a byte of handle 0, writing handle 1,
// direct console output, the system time, Ctrl-C checking, the environment.
// Each host has its own (`LinuxDos`, the page's `BrowserDos`); tests put a
// fake of their own in its place. The host's clock and waits are `Host`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmox::platform {

// One reading of the local time of day, all four fields from one instant.
struct TimeReading {
  std::uint8_t hour = 0;        // 0..23
  std::uint8_t minute = 0;      // 0..59
  std::uint8_t second = 0;      // 0..59
  std::uint8_t hundredths = 0;  // 0..99
  bool operator==(const TimeReading&) const = default;
};

struct ClockReading {
  TimeReading time;
  // How long until the hundredths field next changes; zero when unknown.
  std::chrono::nanoseconds until_next_hundredth{0};
};

struct StdinRead {
  enum class Result { kByte, kNothingWaiting, kEnded };
  Result result = Result::kNothingWaiting;
  std::uint8_t byte = 0;
};

class Dos {
 public:
  Dos() = default;
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;
  virtual ~Dos() = default;

  // INT 21h 44h/00h: whether handle 0 or 1 is the console.
  virtual bool IsConsole(int handle) = 0;

  // INT 21h 3Fh on handle 0, one byte if one is waiting; never waits (the
  // machine waits on StdinDescriptor first).
  virtual StdinRead ReadStdin() = 0;
  // A descriptor that becomes readable when standard input has a byte, or -1.
  virtual int StdinDescriptor() const = 0;

  // INT 21h 40h on handle 1: all of `bytes`, a partial write completed.
  // Throws HostStop when the write fails.
  virtual void WriteStdout(std::span<const std::uint8_t> bytes) = 0;
  // What to run while a write to handle 1 waits for its reader to take more
  // (the display served); it may throw HostStop, which ends the write.
  virtual void SetOutputWait(const std::function<void()>& /*while_waiting*/) {}

  // INT 21h 06h: one byte to the console (the bell).
  virtual void DirectConsoleOutput(std::uint8_t byte) = 0;

  // INT 21h 2Ch.
  virtual ClockReading GetTime() = 0;

  // INT 21h 33h: whether Ctrl-C stops the program (on the host: whether the
  // terminal on standard input sends signals for Ctrl+C and its kin).
  // Switching it off puts that terminal into raw mode, so that Ctrl+C and its
  // kin arrive as keys; restoring puts back the settings exactly as found.
  virtual bool CtrlCChecking() = 0;
  virtual void SwitchCtrlCCheckingOff() = 0;
  virtual void RestoreCtrlCChecking() = 0;

  // One line for the person running the program, on standard error.
  virtual void WriteDiagnostic(std::string_view line) = 0;

  // The value of an environment variable whose name matches exactly.
  virtual std::optional<std::string> Environment(std::string_view name) = 0;
};

}  // namespace velmox::platform
