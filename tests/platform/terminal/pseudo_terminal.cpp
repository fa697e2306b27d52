/*
 * Gives a test both ends of a pseudo-terminal: Type writes to the controller end, and a background
 * thread gathers what comes out there. That thread and Output share `received_` under `mutex_`,
 * with `arrived_` telling of new bytes. HangUp closes the controller end, after which Type and
 * Output throw.
 */
#include "platform/terminal/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace velmox::platform::testing {

namespace {

constexpr auto kLongestWait = std::chrono::seconds(20);

}  // namespace

PseudoTerminal::PseudoTerminal(int columns, int rows) {
  controller_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  terminal_ = open(ptsname(controller_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  termios settings{};
  tcgetattr(terminal_, &settings);
  // Without raw mode, typed bytes would be echoed into `received_` and each "\n" written would
  // arrive as "\r\n".
  cfmakeraw(&settings);
  tcsetattr(terminal_, TCSANOW, &settings);
  SetSize(columns, rows);
  reader_ = std::thread([this] { Read(); });
}

PseudoTerminal::~PseudoTerminal() {
  stop_ = true;
  // Joined before the closes, so Read never polls a closed descriptor.
  reader_.join();
  if (controller_ >= 0) close(controller_);
  if (terminal_ >= 0) close(terminal_);
}

void PseudoTerminal::SetSize(int columns, int rows, int x_pixels, int y_pixels) {
  winsize size{};
  size.ws_xpixel = static_cast<unsigned short>(x_pixels);
  size.ws_ypixel = static_cast<unsigned short>(y_pixels);
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(controller_, TIOCSWINSZ, &size);
}

void PseudoTerminal::Type(std::string_view bytes) {
  // A write may take only some of the bytes; the rest go in the next round.
  while (!bytes.empty()) {
    const ssize_t wrote = write(controller_, bytes.data(), bytes.size());
    if (wrote <= 0) throw std::runtime_error("cannot type on the pseudo-terminal");
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

void PseudoTerminal::Read() {
  std::array<char, 4096> buffer{};
  while (!stop_) {
    pollfd request{.fd = controller_, .events = POLLIN, .revents = 0};
    // The timeout of 20 ms bounds how long a quiet terminal delays seeing `stop_`.
    if (poll(&request, 1, 20) <= 0) continue;
    const ssize_t got = read(controller_, buffer.data(), buffer.size());
    if (got <= 0) {
      // Nothing more will come once the terminal side is closed.
      if ((request.revents & POLLHUP) != 0) usleep(1000);
      continue;
    }
    const std::lock_guard lock(mutex_);
    received_.append(buffer.data(), static_cast<std::size_t>(got));
    arrived_.notify_all();
  }
}

std::string PseudoTerminal::Output() {
  // A mark written after everything else comes out after it too.
  const std::string mark = "<mark " + std::to_string(++marks_) + ">";
  const ssize_t wrote = write(terminal_, mark.data(), mark.size());
  if (wrote != static_cast<ssize_t>(mark.size())) throw std::runtime_error("cannot write a mark");
  std::unique_lock lock(mutex_);
  // The wait releases the lock so that Read can append. Searching all of `received_` finds a mark
  // that came in pieces.
  if (!arrived_.wait_for(lock, kLongestWait,
                         [&] { return received_.find(mark) != std::string::npos; })) {
    throw std::runtime_error("the terminal output did not arrive");
  }
  const auto at = received_.find(mark);
  std::string output = received_.substr(0, at);
  // What follows the mark stays for the next call: "abc<mark 1>de" returns "abc" and keeps "de".
  received_.erase(0, at + mark.size());
  return output;
}

void PseudoTerminal::HangUp() {
  stop_ = true;
  reader_.join();
  close(controller_);
  controller_ = -1;
  stop_ = false;
  // The destructor joins `reader_` again, and joining a thread that is not joinable throws, so an
  // empty one takes its place.
  reader_ = std::thread([] {});
}

}  // namespace velmox::platform::testing
