/*
 * Builds the three bounded waits on a single ppoll call: WaitWithinBudget calls WaitForReadable,
 * which wraps plain descriptors as watches for WaitForReady.
 */
#include "platform/linux/descriptor_wait.h"

#include <poll.h>

#include <array>
#include <ctime>

namespace velmox::platform {

namespace {

// The arrays have this fixed size, so watches with a usable descriptor beyond the fourth are not
// polled.
constexpr std::size_t kMost = 4;

}  // namespace

Readiness WaitForReady(std::span<const Watch> watches, std::chrono::nanoseconds wait) {
  std::array<pollfd, kMost> requests{};
  std::array<unsigned, kMost> bits{};
  nfds_t count = 0;
  unsigned bit = 1;
  for (const Watch& watch : watches) {
    if (watch.fd >= 0 && count < kMost) {
      // With no events asked for, ppoll still reports a hang-up or an error.
      const short events = (watch.events & kReadable) != 0 ? POLLIN : 0;
      requests[count] = pollfd{.fd = watch.fd, .events = events, .revents = 0};
      bits[count++] = bit;
    }
    // Skipped watches use up their bit too: for descriptors -1 and 5, input on 5 returns 2.
    bit <<= 1;
  }
  // A negative timeout would make ppoll fail; 1.5 s becomes 1 s and 500,000,000 ns.
  const auto nanos = wait.count() > 0 ? wait.count() : 0;
  const timespec timeout{.tv_sec = static_cast<time_t>(nanos / 1'000'000'000),
                         .tv_nsec = static_cast<long>(nanos % 1'000'000'000)};
  if (ppoll(requests.data(), count, &timeout, nullptr) <= 0) return 0;
  Readiness ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    if (requests[i].revents != 0) ready |= bits[i];
  }
  return ready;
}

unsigned WaitForReadable(std::initializer_list<int> descriptors, std::chrono::nanoseconds wait) {
  std::array<Watch, kMost> watches{};
  std::size_t count = 0;
  for (const int fd : descriptors) {
    if (count < kMost) watches[count++] = Watch{.fd = fd};
  }
  return WaitForReady(std::span(watches.data(), count), wait);
}

unsigned WaitWithinBudget(std::initializer_list<int> descriptors,
                          std::chrono::nanoseconds& budget) {
  const auto start = std::chrono::steady_clock::now();
  const unsigned ready = WaitForReadable(descriptors, budget);
  // This may leave the budget below zero, which makes the next wait return at once.
  budget -= std::chrono::steady_clock::now() - start;
  return ready;
}

}  // namespace velmox::platform
