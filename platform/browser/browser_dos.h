#pragma once

// MS-DOS in a web page. The page is the console on both handles: keys come
// from the keyboard (or a tap) and text goes to the screen, and the frame's
// own output (the fatal report, its prompt) shows beneath the picture as it
// is written, and in the page's console. The local time is the browser's.
// There is no Ctrl-C checking to switch off and no environment.

#include "platform/dos.h"

namespace velmox::platform {

class BrowserDos final : public Dos {
 public:
  bool IsConsole(int handle) override;
  StdinRead ReadStdin() override;
  int StdinDescriptor() const override { return -1; }
  void WriteStdout(std::span<const std::uint8_t> bytes) override;
  void DirectConsoleOutput(std::uint8_t byte) override;
  ClockReading GetTime() override;
  bool CtrlCChecking() override { return false; }
  void SwitchCtrlCCheckingOff() override {}
  void RestoreCtrlCChecking() override {}
  void WriteDiagnostic(std::string_view line) override;
  std::optional<std::string> Environment(std::string_view name) override;
};

}  // namespace velmox::platform
