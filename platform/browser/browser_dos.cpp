#include "platform/browser/browser_dos.h"

#include <cmath>
#include <string>

#include "platform/browser/browser_host.h"

namespace velmox::platform {

ClockReading ClockReadingAt(double milliseconds_of_day) {
  constexpr double kMillisecondsPerHundredth = 10.0;
  const double hundredths = std::floor(milliseconds_of_day / kMillisecondsPerHundredth);
  const auto count = static_cast<long>(hundredths);
  ClockReading reading;
  reading.time.hundredths = static_cast<std::uint8_t>(count % 100);
  reading.time.second = static_cast<std::uint8_t>(count / 100 % 60);
  reading.time.minute = static_cast<std::uint8_t>(count / 6000 % 60);
  reading.time.hour = static_cast<std::uint8_t>(count / 360000 % 24);
  const double left = (hundredths + 1) * kMillisecondsPerHundredth - milliseconds_of_day;
  reading.until_next_hundredth = std::chrono::nanoseconds(static_cast<long long>(left * 1e6) + 1);
  return reading;
}

bool BrowserDos::IsConsole(int /*handle*/) { return true; }

StdinRead BrowserDos::ReadStdin(std::chrono::nanoseconds /*wait*/) {
  return StdinRead{StdinRead::Result::kEnded, 0};
}

void BrowserDos::WriteStdout(std::span<const std::uint8_t> bytes) {
  velmox_browser_write(bytes.data(), static_cast<int>(bytes.size()));
}

void BrowserDos::DirectConsoleOutput(std::uint8_t /*byte*/) {}

ClockReading BrowserDos::GetTime() { return ClockReadingAt(velmox_browser_local_time()); }

void BrowserDos::WriteDiagnostic(std::string_view line) {
  velmox_browser_diagnostic(std::string(line).c_str());
}

std::optional<std::string> BrowserDos::Environment(std::string_view /*name*/) {
  return std::nullopt;
}

}  // namespace velmox::platform
