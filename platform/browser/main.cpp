// velmox in a web page: the PC put together from the browser's parts (the
// canvas display, MS-DOS in the page) and handed to the frame, as the native
// program does with the Linux ones.

#include <new>

#include "demo/velmox_module.h"
#include "frame/frame.h"
#include "platform/browser/browser_dos.h"
#include "platform/browser/browser_host.h"
#include "platform/browser/display.h"
#include "platform/browser/page_host.h"
#include "platform/machine.h"

namespace {

int RunPage() {
  using namespace velmox;  // NOLINT(google-build-using-namespace)
  platform::BrowserDos dos;
  platform::BrowserDisplay display;
  platform::PageHost host;
  platform::Machine machine(dos, host);
  machine.AddDisplay(display);
  machine.SetTerminalInput(&display);
  machine.SetScreenKeeper(&display);
  machine.SetKeyWaitLimit(platform::PageHost::kUntilKey);
  return frame::Run(machine, demo::RunVelmoxModule);
}

}  // namespace

// The C++ library of the page throws length_error from its containers' inline
// code; the sizes asked for here are fixed, and no length error can arise.
int main() {  // NOLINT(bugprone-exception-escape)
  velmox_browser_start();
  int status = 0;
  try {
    status = RunPage();
  } catch (const std::bad_alloc&) {
    // Memory ran out where the frame cannot see it (putting the PC together,
    // or taking it apart): said where the page's diagnostics go, and the page
    // ends as the frame ends a run out of memory.
    velmox_browser_diagnostic("velmox: out of memory");
    status = velmox::frame::kOutOfMemory;
  }
  velmox_browser_ended(status);
  return status;
}
