#include "platform/linux/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmox::platform {

namespace {

bool IsClosed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Puts the read end of a pipe without a writer on `fd`, which is closed and
// so, with the descriptors below it open, the lowest free number.
bool Fill(int fd) {
  int ends[2] = {-1, -1};
  if (pipe(ends) != 0) return false;
  // The write end may itself have taken a closed standard number; closing it
  // frees that number for its own turn.
  close(ends[1]);
  if (ends[0] == fd) return true;
  const bool moved = dup2(ends[0], fd) == fd;
  close(ends[0]);
  return moved;
}

}  // namespace

bool FillClosedStandardDescriptors() noexcept {
  bool filled = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (IsClosed(fd) && !Fill(fd)) filled = false;
  }
  return filled;
}

}  // namespace velmox::platform
