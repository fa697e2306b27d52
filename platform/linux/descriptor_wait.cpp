/*
 * Polls up to four descriptors at once and reports the ready ones as a bit mask in argument order.
 */
#include "platform/linux/descriptor_wait.h"

#include <poll.h>

#include <array>
#include <ctime>

namespace velmox::platform {

unsigned WaitForReadable(std::initializer_list<int> descriptors, std::chrono::nanoseconds wait) {
  constexpr std::size_t kMost = 4;
  std::array<pollfd, kMost> requests{};
  std::array<unsigned, kMost> bits{};
  nfds_t count = 0;
  unsigned bit = 1;
  for (const int fd : descriptors) {
    if (fd >= 0 && count < kMost) {
      requests[count] = pollfd{.fd = fd, .events = POLLIN, .revents = 0};
      bits[count++] = bit;
    }
    // Shifts for skipped entries too: with {-1, 5}, a readable 5 gives 2.
    bit <<= 1;
  }
  const auto nanos = wait.count() > 0 ? wait.count() : 0;
  const timespec timeout{.tv_sec = static_cast<time_t>(nanos / 1'000'000'000),
                         .tv_nsec = static_cast<long>(nanos % 1'000'000'000)};
  // A timeout, a signal and an error all give 0.
  if (ppoll(requests.data(), count, &timeout, nullptr) <= 0) return 0;
  unsigned ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    // Hang-ups and errors count as ready too, though only POLLIN was asked for.
    if (requests[i].revents != 0) ready |= bits[i];
  }
  return ready;
}

}  // namespace velmox::platform
