#include "platform/linux/emergency_restore.h"

#include <drm.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/linux/ending_signals.h"

namespace velmox::platform {

namespace {

// Written before the flag is raised and read only by the handlers; a signal
// can only see a slot that is complete.
struct TermiosSlot {
  int fd = -1;
  termios found{};
  termios taken{};
  volatile std::sig_atomic_t valid = 0;
};

struct Bytes {
  std::array<char, 256> data{};
  std::size_t length = 0;
};

struct ScreenSlot {
  int fd = -1;
  Bytes give_back;
  Bytes take_over;
  int redraw_fd = -1;
  volatile std::sig_atomic_t valid = 0;
};

struct ConsoleSlot {
  int fd = -1;
  int drm_fd = -1;
  ConsoleModes found;
  ConsoleModes taken;
  int redraw_fd = -1;
  volatile std::sig_atomic_t valid = 0;
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
TermiosSlot termios_slot;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
ConsoleSlot console_slot;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
TermiosSlot display_termios_slot;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
ScreenSlot screen_slot;
// Set while the SIGTSTP handler has given the terminal back.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t stopping = 0;
// The SIGTSTP handler's own action, put back by the handler after each stop.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
struct sigaction stop_action {};

void Fill(TermiosSlot& slot, int fd, const termios& found, const termios& taken) {
  slot.valid = 0;
  slot.fd = fd;
  slot.found = found;
  slot.taken = taken;
  slot.valid = 1;
}

void Copy(Bytes& bytes, std::string_view text) {
  bytes.length = std::min(text.size(), bytes.data.size());
  std::memcpy(bytes.data.data(), text.data(), bytes.length);
}

long NanosecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  constexpr long kNanosPerSecond = 1'000'000'000;
  return (now.tv_sec - start.tv_sec) * kNanosPerSecond + (now.tv_nsec - start.tv_nsec);
}

// The console's modes; `modes.display_mode` last when giving back, first
// when taking over, with the DRM master in between (see RememberConsole).
// The ioctls' own results are of no use here: each is done whatever the
// others did.
void SetConsoleModes(const ConsoleModes& modes) {
  ioctl(console_slot.fd, KDSKBMODE, modes.keyboard_mode);
  ioctl(console_slot.fd, VT_SETMODE, &modes.switching);
}

void GiveConsoleBack() {
  if (console_slot.valid == 0) return;
  if (console_slot.drm_fd >= 0) ioctl(console_slot.drm_fd, DRM_IOCTL_DROP_MASTER, 0);
  SetConsoleModes(console_slot.found);
  ioctl(console_slot.fd, KDSETMODE, console_slot.found.display_mode);
}

void TakeConsoleOver() {
  if (console_slot.valid == 0) return;
  ioctl(console_slot.fd, KDSETMODE, console_slot.taken.display_mode);
  if (console_slot.drm_fd >= 0) ioctl(console_slot.drm_fd, DRM_IOCTL_SET_MASTER, 0);
  SetConsoleModes(console_slot.taken);
  constexpr char kRedraw = 0;
  if (console_slot.redraw_fd >= 0) {
    WriteWithinBound(console_slot.redraw_fd, std::string_view(&kRedraw, 1), UnsentOutput::kKeep);
  }
}

// The terminal as found; the slots stay filled for a run that goes on. The
// console's modes and the settings come first: they cannot be held up by a
// terminal that stops reading, and the bytes can.
void GiveBack() {
  GiveConsoleBack();
  for (TermiosSlot* slot : {&display_termios_slot, &termios_slot}) {
    if (slot->valid != 0) tcsetattr(slot->fd, TCSANOW, &slot->found);
  }
  // What was typed on a terminal that only showed the picture was meant for
  // the picture: the shell must not run it.
  if (display_termios_slot.valid != 0) tcflush(display_termios_slot.fd, TCIFLUSH);
  if (screen_slot.valid != 0) {
    WriteWithinBound(
        screen_slot.fd,
        std::string_view(screen_slot.give_back.data.data(), screen_slot.give_back.length),
        UnsentOutput::kDiscard);
  }
}

void TakeOver() {
  for (TermiosSlot* slot : {&termios_slot, &display_termios_slot}) {
    if (slot->valid != 0) tcsetattr(slot->fd, TCSANOW, &slot->taken);
  }
  TakeConsoleOver();
  if (screen_slot.valid != 0) {
    WriteWithinBound(
        screen_slot.fd,
        std::string_view(screen_slot.take_over.data.data(), screen_slot.take_over.length),
        UnsentOutput::kKeep);
    constexpr char kRedraw = 0;
    if (screen_slot.redraw_fd >= 0) {
      WriteWithinBound(screen_slot.redraw_fd, std::string_view(&kRedraw, 1), UnsentOutput::kKeep);
    }
  }
}

bool Same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Whether someone else (a shell, after a stop) changed a terminal's settings.
bool SettingsChanged() {
  for (const TermiosSlot* slot : {&termios_slot, &display_termios_slot}) {
    termios now{};
    if (slot->valid != 0 && tcgetattr(slot->fd, &now) == 0 && !Same(now, slot->taken)) return true;
  }
  int mode = 0;
  return console_slot.valid != 0 && ioctl(console_slot.fd, KDGETMODE, &mode) == 0 &&
         mode != console_slot.taken.display_mode;
}

void OnEndingSignal(int signal_number) {
  EmergencyRestore();
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void OnStop(int signal_number) {
  const int saved_errno = errno;
  GiveBack();
  stopping = 1;
  // Stop by the same signal, so that the shell sees why; the run goes on
  // after the raise when it is continued (or at once, where the kernel
  // does not stop an orphaned process group).
  std::signal(signal_number, SIG_DFL);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(signal_number, &stop_action, nullptr);
  TakeOver();
  stopping = 0;
  errno = saved_errno;
}

void OnContinue(int /*signal_number*/) {
  const int saved_errno = errno;
  if (stopping == 0 && SettingsChanged()) TakeOver();
  errno = saved_errno;
}

// The ending signals, blocked while any handler runs, so that one restore
// is not cut short by another.
sigset_t EndingMask() {
  sigset_t mask{};
  sigemptyset(&mask);
  for (const int signal_number : EndingSignals()) sigaddset(&mask, signal_number);
  sigaddset(&mask, SIGTSTP);
  return mask;
}

}  // namespace

void WriteWithinBound(int fd, std::string_view bytes, UnsentOutput unsent) noexcept {
  const int saved_errno = errno;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  const bool blocking = (flags & O_NONBLOCK) == 0;
  if (blocking) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool discarded = unsent == UnsentOutput::kKeep;
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    const long left = kWriteBound.count() - NanosecondsSince(start);
    if (left <= 0) break;
    if (!discarded) {
      // Output of this program that the terminal has not taken yet, the
      // picture it is leaving, makes room for what gives it back.
      tcflush(fd, TCOFLUSH);
      discarded = true;
      continue;
    }
    pollfd request{.fd = fd, .events = POLLOUT, .revents = 0};
    constexpr long kNanosPerMilli = 1'000'000;
    poll(&request, 1, static_cast<int>(left / kNanosPerMilli) + 1);
  }
  if (blocking) fcntl(fd, F_SETFL, flags);
  errno = saved_errno;
}

void GiveSettingsBack(int fd, const termios& found) {
  constexpr int kQuietMs = 40;
  constexpr long kLongestNs = 250'000'000;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pollfd request{.fd = fd, .events = POLLIN, .revents = 0};
  while (poll(&request, 1, kQuietMs) > 0 && (request.revents & POLLIN) != 0 &&
         NanosecondsSince(start) < kLongestNs) {
    tcflush(fd, TCIFLUSH);
  }
  // Ignored rather than blocked: a blocked signal may still reach another
  // thread (a library's own).
  for (const int signal_number : {SIGINT, SIGQUIT, SIGTSTP}) std::signal(signal_number, SIG_IGN);
  tcflush(fd, TCIFLUSH);
  tcsetattr(fd, TCSANOW, &found);
}

void RememberTermios(int fd, const termios& found, const termios& taken) {
  Fill(termios_slot, fd, found, taken);
}

void ForgetTermios() { termios_slot.valid = 0; }

void RememberDisplayTermios(int fd, const termios& found, const termios& taken) {
  Fill(display_termios_slot, fd, found, taken);
}

void ForgetDisplayTermios() { display_termios_slot.valid = 0; }

void RememberScreen(int fd, std::string_view give_back, std::string_view take_over, int redraw_fd) {
  screen_slot.valid = 0;
  screen_slot.fd = fd;
  Copy(screen_slot.give_back, give_back);
  Copy(screen_slot.take_over, take_over);
  screen_slot.redraw_fd = redraw_fd;
  screen_slot.valid = 1;
}

void ForgetScreen() { screen_slot.valid = 0; }

void RememberConsole(int console_fd, int drm_fd, const ConsoleModes& found,
                     const ConsoleModes& taken, int redraw_fd) {
  console_slot.valid = 0;
  console_slot.fd = console_fd;
  console_slot.drm_fd = drm_fd;
  console_slot.found = found;
  console_slot.taken = taken;
  console_slot.redraw_fd = redraw_fd;
  console_slot.valid = 1;
}

void ForgetConsole() { console_slot.valid = 0; }

void EmergencyRestore() noexcept {
  GiveBack();
  console_slot.valid = 0;
  screen_slot.valid = 0;
  display_termios_slot.valid = 0;
  termios_slot.valid = 0;
}

void InstallEmergencyRestore() {
  struct sigaction ending {};
  ending.sa_handler = OnEndingSignal;
  ending.sa_mask = EndingMask();
  sigaddset(&ending.sa_mask, SIGCONT);
  ending.sa_flags = SA_RESETHAND;
  for (const int signal_number : EndingSignals()) sigaction(signal_number, &ending, nullptr);

  stop_action.sa_handler = OnStop;
  stop_action.sa_mask = EndingMask();
  // SIGCONT stays open: it must reach its handler while this one is stopped.
  stop_action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &stop_action, nullptr);

  struct sigaction resume {};
  resume.sa_handler = OnContinue;
  resume.sa_mask = EndingMask();
  resume.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &resume, nullptr);

  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace velmox::platform
