// velmox: start-up, the demo module, the shut-down. This file puts the PC
// together from the host's parts and hands it to the frame.

#include "demo/velmox_module.h"
#include "frame/frame.h"
#include "platform/emergency_restore.h"
#include "platform/linux_dos.h"
#include "platform/machine.h"

int main() {
  using namespace velmox;  // NOLINT(google-build-using-namespace)
  platform::InstallEmergencyRestore();
  platform::LinuxDos dos;
  platform::Machine machine(dos);
  return frame::Run(machine, demo::RunVelmoxModule);
}
