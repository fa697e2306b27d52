// velmox: start-up, the demo module, the shut-down. This file puts the PC
// together from the host's parts and hands it to the frame: the window first,
// the terminal when there is no desktop, and the terminal on standard input
// as a keyboard.

#include <unistd.h>

#include <optional>

#include "demo/velmox_module.h"
#include "frame/frame.h"
#include "platform/linux/emergency_restore.h"
#include "platform/linux/linux_dos.h"
#include "platform/machine.h"
#include "platform/terminal/display.h"
#include "platform/terminal/input.h"
#include "platform/window/display.h"

int main() {
  using namespace velmox;  // NOLINT(google-build-using-namespace)
  platform::InstallEmergencyRestore();
  platform::LinuxDos dos;
  platform::WindowDisplay window;
  platform::TerminalDisplay terminal;
  std::optional<platform::TerminalInput> keyboard_terminal;
  platform::Machine machine(dos);
  machine.AddDisplay(window);
  machine.AddDisplay(terminal);
  if (isatty(0) == 1) {
    keyboard_terminal.emplace(0);
    machine.SetTerminalInput(&*keyboard_terminal);
    terminal.SetInput(&*keyboard_terminal);
  }
  return frame::Run(machine, demo::RunVelmoxModule);
}
