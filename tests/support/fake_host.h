#pragma once

// A host that tests control: a DOS whose standard input, output, clock and
// environment are plain data, a display that lives in memory, and the waits
// of the standard library.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace velmox::testing {

class FakeDos final : public platform::Dos {
 public:
  bool stdin_is_console = true;
  bool stdout_is_console = true;
  std::deque<std::uint8_t> stdin_bytes;
  bool stdin_ends = true;  // when the bytes run out: the end of input, or nothing waiting
  std::vector<std::uint8_t> stdout_bytes;
  std::optional<std::size_t> writes_fail_after;  // bytes that can be written before failing
  std::vector<std::uint8_t> console_bytes;       // the bell and its kin
  std::vector<std::string> diagnostics;
  std::map<std::string, std::string> environment;
  bool ctrl_c_checking = true;
  int ctrl_c_switched_off = 0;
  int ctrl_c_restored = 0;

  // Each read of the clock calls this; by default the clock moves on one
  // hundredth per read, from 12:00:00.00.
  std::function<platform::TimeReading()> clock;
  int clock_reads = 0;
  // What each reading says of the time to the next hundredth; zero keeps the
  // machine from ever sleeping on the clock.
  std::chrono::nanoseconds until_next_hundredth{0};

  FakeDos();

  std::string StdoutText() const { return {stdout_bytes.begin(), stdout_bytes.end()}; }

  bool IsConsole(int handle) override;
  platform::StdinRead ReadStdin() override;
  int StdinDescriptor() const override { return -1; }
  void WriteStdout(std::span<const std::uint8_t> bytes) override;
  void DirectConsoleOutput(std::uint8_t byte) override { console_bytes.push_back(byte); }
  platform::ClockReading GetTime() override;
  bool CtrlCChecking() override { return ctrl_c_checking; }
  void SwitchCtrlCCheckingOff() override { ++ctrl_c_switched_off; }
  void RestoreCtrlCChecking() override { ++ctrl_c_restored; }
  void WriteDiagnostic(std::string_view line) override { diagnostics.emplace_back(line); }
  std::optional<std::string> Environment(std::string_view name) override;

 private:
  int ticks_ = 0;
};

// Hundredths since midnight as a clock reading.
platform::TimeReading ReadingAt(int hundredths);

// A host on any platform, the WebAssembly build's included: the standard
// library's steady clock and sleep. It watches no descriptor (the fake DOS
// and the display in memory have none), so a wait for input is a sleep.
class SleepingHost final : public platform::Host {
 public:
  Clock::time_point Now() override { return Clock::now(); }
  platform::Readiness Wait(std::span<const platform::Watch> watches,
                           std::chrono::nanoseconds wait) override;
  void Sleep(std::chrono::nanoseconds wait) override;
};

// Shows the adapter it is given; remembers the last picture when closed.
class MemoryDisplay final : public platform::DisplayDevice {
 public:
  explicit MemoryDisplay(const platform::Vga& vga) : vga_(vga) {}

  bool can_show = true;
  int opens = 0;
  int closes = 0;
  bool is_open = false;
  // The picture as it was when the display was closed.
  std::vector<std::uint8_t> pixels_at_close;
  std::vector<platform::DacEntry> dac_at_close;
  // Called on every service, to press keys at chosen moments.
  std::function<void(const platform::Vga&, platform::Keyboard&)> on_service;

  bool CanShowGraphics() override { return can_show; }
  void Open() override;
  void Close() override;
  void Present(const platform::Vga& /*vga*/, Clock::time_point /*now*/) override {}
  // Always pumped at once, and never waited for: the runs go as fast as
  // the system polls.
  platform::WaitPlan Waits(Clock::time_point /*now*/) const override {
    platform::WaitPlan plan;
    plan.pending = true;
    return plan;
  }
  void Pump(const platform::Vga& vga, platform::Readiness /*ready*/, platform::Keyboard& keyboard,
            Clock::time_point /*now*/) override;

 private:
  const platform::Vga& vga_;
};

}  // namespace velmox::testing
