#pragma once

// A pseudo-terminal for tests of what a process leaves on its terminal, also
// from a child that a signal ends: no thread, the test reads its end itself.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velmox::platform::testing {

// A pseudo-terminal whose settings are a shell's (echo, lines, signals and
// newlines sent as CR LF), with the test's end of it.
struct ShellTerminal {
  ShellTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    tcgetattr(terminal, &found);
    found.c_lflag |= ECHO | ICANON | ISIG;
    found.c_oflag |= OPOST | ONLCR;
    tcsetattr(terminal, TCSANOW, &found);
    raw = found;
    cfmakeraw(&raw);
  }
  ~ShellTerminal() {
    close(terminal);
    close(master);
  }
  ShellTerminal(const ShellTerminal&) = delete;
  ShellTerminal& operator=(const ShellTerminal&) = delete;

  termios Settings() const {
    termios now{};
    tcgetattr(terminal, &now);
    return now;
  }

  winsize Size() const {
    winsize size{};
    ioctl(terminal, TIOCGWINSZ, &size);
    return size;
  }

  int master = -1;
  int terminal = -1;
  termios found{};
  termios raw{};
};

// What arrived on `fd` so far: everything there is until nothing more comes
// for a tenth of a second, or up to `until` when that arrives first (within
// five seconds).
inline std::string Arrived(int fd, std::string_view until = {}) {
  std::string text;
  std::array<char, 256> buffer{};
  pollfd request{.fd = fd, .events = POLLIN, .revents = 0};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const int quiet_ms = until.empty() ? 100 : 5000;
  while ((until.empty() || text.find(until) == std::string::npos) &&
         std::chrono::steady_clock::now() < give_up && poll(&request, 1, quiet_ms) > 0) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace velmox::platform::testing
