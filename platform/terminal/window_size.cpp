/*
 * Asks the kernel afresh at each call, so a resize shows in the next answer.
 */
#include "platform/terminal/window_size.h"

#include <sys/ioctl.h>

namespace velmox::platform {

std::optional<KernelSize> QueryKernelSize(int fd) {
  winsize found{};
  // One zero side is enough: 80 columns by 0 rows gives none.
  if (ioctl(fd, TIOCGWINSZ, &found) != 0 || found.ws_col == 0 || found.ws_row == 0) {
    return std::nullopt;
  }
  return KernelSize{found.ws_col, found.ws_row, found.ws_xpixel, found.ws_ypixel};
}

}  // namespace velmox::platform
