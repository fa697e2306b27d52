#include "platform/linux/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace velmox::platform {

namespace {

// The longest wait between calls of the callback.
constexpr int kWaitSliceMs = 10;

}  // namespace

int WriteAll(int fd, std::span<const std::uint8_t> bytes,
             const std::function<void()>& while_waiting, WriteBlocking blocking) {
  std::size_t done = 0;
  bool look = blocking == WriteBlocking::kMayBlock;
  while (done < bytes.size()) {
    if (look) {
      pollfd request{.fd = fd, .events = POLLOUT, .revents = 0};
      if (poll(&request, 1, 0) == 0) {
        if (while_waiting) while_waiting();
        poll(&request, 1, kWaitSliceMs);
        continue;
      }
    }
    // At most PIPE_BUF at a time: a pipe that says it is writable takes that
    // much without blocking. An error or hang-up is for the write to report.
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, PIPE_BUF);
    const ssize_t wrote = write(fd, bytes.data() + done, chunk);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
      look = blocking == WriteBlocking::kMayBlock;
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Full: the next round waits until it takes bytes again.
      look = true;
      continue;
    }
    return wrote < 0 ? errno : ENOSPC;
  }
  return 0;
}

}  // namespace velmox::platform
