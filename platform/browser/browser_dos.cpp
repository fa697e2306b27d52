/*
 * Answers the program's MS-DOS calls from the page: output and the time go through the page's
 * functions, while redirected input and the environment are reported as absent.
 */
#include "platform/browser/browser_dos.h"

#include <string>

#include "platform/browser/browser_host.h"
#include "platform/browser/clock_reading.h"

namespace velmox::platform {

bool BrowserDos::IsConsole(int /*handle*/) { return true; }

StdinRead BrowserDos::ReadStdin() { return StdinRead{StdinRead::Result::kEnded, 0}; }

void BrowserDos::WriteStdout(std::span<const std::uint8_t> bytes) {
  velmox_browser_write(bytes.data(), static_cast<int>(bytes.size()));
}

void BrowserDos::DirectConsoleOutput(std::uint8_t /*byte*/) {}

ClockReading BrowserDos::GetTime() { return ClockReadingAt(velmox_browser_local_time()); }

void BrowserDos::WriteDiagnostic(std::string_view line) {
  // The page takes a null-terminated string, which a view does not promise, so a copy supplies the
  // terminator and lasts until the call returns.
  velmox_browser_diagnostic(std::string(line).c_str());
}

std::optional<std::string> BrowserDos::Environment(std::string_view /*name*/) {
  return std::nullopt;
}

}  // namespace velmox::platform
