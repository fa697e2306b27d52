/*
 * Plays the host by working on plain members that a test fills in and reads back. Input comes from
 * a queue, output goes to a vector, and the clock is a function the test can replace. The display
 * draws nothing: on a pump it hands the adapter and the keyboard to the test's callback, and it
 * copies the adapter's picture when it closes.
 */
#include "support/fake_host.h"

#include <algorithm>
#include <thread>

#include "platform/host_stop.h"

namespace velmox::testing {

platform::Readiness SleepingHost::Wait(std::span<const platform::Watch> /*watches*/,
                                       std::chrono::nanoseconds wait) {
  Sleep(wait);
  return 0;
}

void SleepingHost::Sleep(std::chrono::nanoseconds wait) {
  if (wait > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(wait);
}

platform::TimeReading ReadingAt(int hundredths) {
  // Wraps at 24 hours, 24 * 360000 hundredths. For 4320123 the fields come out as hour 12, minute
  // 0, second 1 and hundredth 23.
  hundredths %= 8'640'000;
  platform::TimeReading reading;
  reading.hundredths = static_cast<std::uint8_t>(hundredths % 100);
  reading.second = static_cast<std::uint8_t>(hundredths / 100 % 60);
  reading.minute = static_cast<std::uint8_t>(hundredths / 6000 % 60);
  reading.hour = static_cast<std::uint8_t>(hundredths / 360000);
  return reading;
}

FakeDos::FakeDos() {
  clock = [this] { return ReadingAt(12 * 360000 + ticks_++); };
}

bool FakeDos::IsConsole(int handle) {
  return handle == 0 ? stdin_is_console : handle == 1 ? stdout_is_console : false;
}

platform::StdinRead FakeDos::ReadStdin() {
  if (stdin_bytes.empty()) {
    return {stdin_ends ? platform::StdinRead::Result::kEnded
                       : platform::StdinRead::Result::kNothingWaiting,
            0};
  }
  const std::uint8_t byte = stdin_bytes.front();
  stdin_bytes.pop_front();
  return {platform::StdinRead::Result::kByte, byte};
}

void FakeDos::WriteStdout(std::span<const std::uint8_t> bytes) {
  // Checked before anything is stored, so a failing write leaves no part behind: with a limit of
  // 10 and 8 bytes held, 2 more fit and 3 throw.
  if (writes_fail_after && stdout_bytes.size() + bytes.size() > *writes_fail_after) {
    throw platform::HostStop(platform::HostStop::Reason::kOutputFailed,
                             "cannot write to standard output: No space left on device");
  }
  stdout_bytes.insert(stdout_bytes.end(), bytes.begin(), bytes.end());
}

platform::ClockReading FakeDos::GetTime() {
  ++clock_reads;
  return {clock(), until_next_hundredth};
}

std::optional<std::string> FakeDos::Environment(std::string_view name) {
  const auto found = environment.find(std::string(name));
  if (found == environment.end()) return std::nullopt;
  return found->second;
}

void MemoryDisplay::Open() {
  ++opens;
  is_open = true;
}

void MemoryDisplay::Close() {
  // A second close changes nothing, so the count and the saved picture belong to the close that
  // ended an open display.
  if (!is_open) return;
  ++closes;
  is_open = false;
  pixels_at_close.assign(vga_.pixels().begin(), vga_.pixels().end());
  dac_at_close.assign(vga_.dac().begin(), vga_.dac().end());
}

void MemoryDisplay::Pump(const platform::Vga& vga, platform::Readiness /*ready*/,
                         platform::Keyboard& keyboard, Clock::time_point /*now*/) {
  if (on_service) on_service(vga, keyboard);
}

}  // namespace velmox::testing
