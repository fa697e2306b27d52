// velmox in a web page: the PC put together from the browser's parts (the
// canvas display, MS-DOS in the page) and handed to the frame, as the native
// program does with the Linux ones.

#include "demo/velmox_module.h"
#include "frame/frame.h"
#include "platform/browser/browser_dos.h"
#include "platform/browser/browser_host.h"
#include "platform/browser/display.h"
#include "platform/browser/page_host.h"
#include "platform/machine.h"

int main() {
  using namespace velmox;  // NOLINT(google-build-using-namespace)
  velmox_browser_start();
  platform::BrowserDos dos;
  platform::BrowserDisplay display;
  platform::PageHost host;
  platform::Machine machine(dos, host);
  machine.AddDisplay(display);
  machine.SetTerminalInput(&display);
  machine.SetKeyWaitLimit(platform::BrowserDisplay::kUntilKey);
  const int status = frame::Run(machine, demo::RunVelmoxModule);
  velmox_browser_ended(status);
  return status;
}
