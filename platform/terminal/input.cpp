#include "platform/terminal/input.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/host_stop.h"

namespace velmox::platform {

namespace {

// Reads at most this many times per pump, so that a terminal that never
// stops sending cannot hold the program here; the rest waits for the next pump.
constexpr int kMostReadsPerPump = 64;

}  // namespace

void TerminalInput::Pump(Keyboard& keyboard, Host::Clock::time_point now) {
  if (!unread_.empty()) {
    decoder_.Feed(std::span(reinterpret_cast<const std::uint8_t*>(unread_.data()), unread_.size()),
                  now, keys_);
    unread_.clear();
  }
  std::string lost;
  std::array<std::uint8_t, 256> buffer{};
  for (int reads = 0; reads < kMostReadsPerPump && lost.empty(); ++reads) {
    pollfd request{.fd = fd_, .events = POLLIN, .revents = 0};
    const int ready = poll(&request, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if ((request.revents & POLLNVAL) != 0) {
      lost = "is closed";
      break;
    }
    const ssize_t got = read(fd_, buffer.data(), buffer.size());
    if (got > 0) {
      decoder_.Feed(std::span(buffer.data(), static_cast<std::size_t>(got)), now, keys_);
    } else if (got == 0) {
      lost = "hung up";
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else if (errno != EINTR) {
      lost = std::string("cannot be read: ") + std::strerror(errno);
    }
  }
  if (lost.empty()) decoder_.Expire(now, keys_);
  // Keys that arrived before a hang-up still reach the queue.
  for (const KeyEntry& key : keys_) keyboard.Push(key);
  keys_.clear();
  decoder_.PassRequests(keyboard);
  if (!lost.empty()) {
    throw HostStop(HostStop::Reason::kTerminalLost, "the terminal on standard input " + lost);
  }
}

}  // namespace velmox::platform
