/*
 * Carries console input and output, the clock and the environment over descriptors 0, 1 and 2. Two
 * changes to the terminal outlast a call: the raw input settings of SwitchCtrlCCheckingOff, and
 * the modes that escape sequences passed on by WriteStdout may set. Each gets an entry on the
 * restore list before it is made, so that a signal arriving at any point finds it there. On the
 * ordinary way out the destructor undoes them, the settings first.
 */
#include "platform/linux/linux_dos.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host_stop.h"
#include "platform/linux/emergency_restore.h"
#include "platform/linux/terminal_modes.h"
#include "platform/linux/write_all.h"

namespace velmox::platform {

namespace {

constexpr long kNanosPerHundredth = 10'000'000;

}  // namespace

LinuxDos::~LinuxDos() {
  RestoreCtrlCChecking();
  // Escape sequences written to the terminal (a value of the environment may
  // hold them) may have left modes set that the display did not give back.
  if (terminal_modes_owed_) WriteWithinBound(1, kTerminalModesReset, UnsentOutput::kKeep);
}

bool LinuxDos::IsConsole(int handle) { return window_console_ || isatty(handle) == 1; }

StdinRead LinuxDos::ReadStdin() {
  pollfd request{.fd = 0, .events = POLLIN, .revents = 0};
  // A zero timeout only asks whether input is there, so the read below does not hold up the
  // caller.
  const int ready = poll(&request, 1, 0);
  if (ready <= 0) return {};
  std::uint8_t byte = 0;
  for (;;) {
    const ssize_t got = read(0, &byte, 1);
    if (got == 1) return {StdinRead::Result::kByte, byte};
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    // End of input, or input that can no longer be read: either way no more keys.
    return {StdinRead::Result::kEnded, 0};
  }
}

void LinuxDos::WriteStdout(std::span<const std::uint8_t> bytes) {
  // Once the reset is owed, later output is not searched again.
  if (!terminal_modes_owed_ && std::find(bytes.begin(), bytes.end(), 0x1B) != bytes.end()) {
    terminal_modes_owed_ = isatty(1) == 1;
    if (terminal_modes_owed_) modes_restore_ = RestoreBytes(1, kTerminalModesReset, {});
  }
  const int error = WriteAll(1, bytes, output_wait_);
  if (error != 0) {
    throw HostStop(HostStop::Reason::kOutputFailed,
                   std::string("cannot write to standard output: ") + std::strerror(error));
  }
}

void LinuxDos::DirectConsoleOutput(std::uint8_t byte) {
  // The bell: best effort, a console that cannot ring it stays silent.
  if (!window_console_ && isatty(1) == 1) {
    [[maybe_unused]] const ssize_t ignored = write(1, &byte, 1);
  }
}

ClockReading ClockReadingAt(const tm& local, long nanoseconds) {
  ClockReading reading;
  reading.time.hour = static_cast<std::uint8_t>(local.tm_hour);
  reading.time.minute = static_cast<std::uint8_t>(local.tm_min);
  // A leap second, which tm_sec gives as 60, is reported as 59.
  reading.time.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  reading.time.hundredths = static_cast<std::uint8_t>(nanoseconds / kNanosPerHundredth);
  // For 123,456,789 ns the hundredths are 12 and 6,543,211 ns remain; exactly on a boundary the
  // wait is a full hundredth, never zero.
  reading.until_next_hundredth =
      std::chrono::nanoseconds(kNanosPerHundredth - nanoseconds % kNanosPerHundredth);
  return reading;
}

ClockReading LinuxDos::GetTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The conversion to local time is repeated only when the second changes.
  if (local_second_ != now.tv_sec) {
    localtime_r(&now.tv_sec, &local_);
    local_second_ = now.tv_sec;
  }
  return ClockReadingAt(local_, now.tv_nsec);
}

bool LinuxDos::CtrlCChecking() {
  termios settings{};
  // This fails when standard input is not a terminal, which counts as checking off.
  if (tcgetattr(0, &settings) != 0) return false;
  return (settings.c_lflag & ISIG) != 0;
}

void LinuxDos::RestoreCtrlCChecking() {
  if (!raw_) return;
  GiveSettingsBack(0, found_);
  // Removed only after the settings are back, so a signal in between still restores them.
  termios_restore_.Remove();
  raw_ = false;
}

void LinuxDos::WriteDiagnostic(std::string_view line) {
  // In one write, and without the heap: it may tell of memory running out.
  static constexpr std::string_view kName = "velmox: ";
  std::array<iovec, 3> pieces = {{
      {const_cast<char*>(kName.data()),
       kName.size()},  // NOLINT(cppcoreguidelines-pro-type-const-cast)
      {const_cast<char*>(line.data()),
       line.size()},                 // NOLINT(cppcoreguidelines-pro-type-const-cast)
      {const_cast<char*>("\n"), 1},  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  }};
  [[maybe_unused]] const ssize_t ignored = writev(2, pieces.data(), pieces.size());
}

void LinuxDos::SwitchCtrlCCheckingOff() {
  // While already raw, found_ must not be read again: it would then hold the raw settings.
  if (raw_ || window_console_ || tcgetattr(0, &found_) != 0) return;
  termios raw = found_;
  // This clears ISIG, so Ctrl+C arrives as byte 3 instead of raising SIGINT.
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  termios_restore_ = RestoreTermios(0, found_, raw, TypedInput::kKeep);
  // Raw mode also ends output processing, so output already queued is let out first under the old
  // settings.
  if (tcsetattr(0, TCSADRAIN, &raw) == 0) {
    raw_ = true;
  } else {
    termios_restore_.Remove();
  }
}

std::optional<std::string> LinuxDos::Environment(std::string_view name) {
  // getenv needs a terminated string, which a view need not be.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  // A variable set to nothing yields an empty string, unlike one that is not set.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace velmox::platform
