#include "platform/linux/emergency_restore.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>

namespace velmox::platform {

namespace {

// Written before the flag is raised and read only by the handler; a signal can
// only see a slot that is complete.
struct TermiosSlot {
  int fd = -1;
  termios settings{};
  volatile std::sig_atomic_t valid = 0;
};

struct ScreenSlot {
  int fd = -1;
  std::array<char, 256> bytes{};
  std::size_t length = 0;
  volatile std::sig_atomic_t valid = 0;
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
TermiosSlot termios_slot;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
TermiosSlot display_termios_slot;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
ScreenSlot screen_slot;

constexpr std::array kFatalSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT};

void Fill(TermiosSlot& slot, int fd, const termios& settings) {
  slot.valid = 0;
  slot.fd = fd;
  slot.settings = settings;
  slot.valid = 1;
}

void Restore(TermiosSlot& slot) {
  if (slot.valid == 0) return;
  slot.valid = 0;
  tcsetattr(slot.fd, TCSANOW, &slot.settings);
}

void OnFatalSignal(int signal_number) {
  EmergencyRestore();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void RememberTermios(int fd, const termios& settings) { Fill(termios_slot, fd, settings); }

void ForgetTermios() { termios_slot.valid = 0; }

void RememberDisplayTermios(int fd, const termios& settings) {
  Fill(display_termios_slot, fd, settings);
}

void ForgetDisplayTermios() { display_termios_slot.valid = 0; }

void RememberScreenReset(int fd, const char* bytes, std::size_t length) {
  screen_slot.valid = 0;
  screen_slot.fd = fd;
  screen_slot.length = std::min(length, screen_slot.bytes.size());
  std::memcpy(screen_slot.bytes.data(), bytes, screen_slot.length);
  screen_slot.valid = 1;
}

void ForgetScreenReset() { screen_slot.valid = 0; }

void EmergencyRestore() noexcept {
  if (screen_slot.valid != 0) {
    screen_slot.valid = 0;
    std::size_t done = 0;
    while (done < screen_slot.length) {
      const ssize_t wrote =
          write(screen_slot.fd, screen_slot.bytes.data() + done, screen_slot.length - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
  }
  Restore(display_termios_slot);
  Restore(termios_slot);
}

void InstallEmergencyRestore() {
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kFatalSignals) sigaddset(&action.sa_mask, signal_number);
  action.sa_flags = SA_RESETHAND;
  for (const int signal_number : kFatalSignals) sigaction(signal_number, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace velmox::platform
