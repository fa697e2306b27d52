// velmox: start-up, the demo module, the shut-down. This file puts the PC
// together from the host's parts and hands it to the frame: the window first,
// the terminal when there is no desktop, and the terminal on standard input
// as a keyboard.

#include <unistd.h>

#include <new>
#include <optional>
#include <string_view>

#include "demo/velmox_module.h"
#include "frame/frame.h"
#include "platform/linux/emergency_restore.h"
#include "platform/linux/linux_dos.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/standard_descriptors.h"
#include "platform/machine.h"
#include "platform/terminal/display.h"
#include "platform/terminal/input.h"
#include "platform/window/display.h"

namespace {

int RunProgram() {
  using namespace velmox;  // NOLINT(google-build-using-namespace)
  platform::LinuxDos dos;
  platform::WindowDisplay window;
  platform::TerminalDisplay terminal;
  std::optional<platform::TerminalInput> keyboard_terminal;
  platform::LinuxHost host;
  platform::Machine machine(dos, host);
  machine.AddDisplay(window);
  machine.AddDisplay(terminal);
  if (isatty(0) == 1) {
    keyboard_terminal.emplace(0);
    machine.SetTerminalInput(&*keyboard_terminal);
    terminal.SetInput(&*keyboard_terminal);
  }
  return frame::Run(machine, demo::RunVelmoxModule);
}

void WriteLine(std::string_view line) {
  [[maybe_unused]] const ssize_t ignored = write(2, line.data(), line.size());
}

}  // namespace

int main() {
  // Before anything opens a descriptor of its own.
  if (!velmox::platform::FillClosedStandardDescriptors()) {
    WriteLine("velmox: cannot stand in for a closed standard descriptor\n");
    return 1;
  }
  velmox::platform::InstallEmergencyRestore();
  try {
    return RunProgram();
  } catch (const std::bad_alloc&) {
    // Memory ran out where the frame cannot see it (putting the PC together,
    // or taking it apart): the displays have given their screens back.
    velmox::platform::EmergencyRestore();
    WriteLine("velmox: out of memory\n");
    return velmox::frame::kOutOfMemory;
  }
}
