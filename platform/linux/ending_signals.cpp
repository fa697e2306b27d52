#include "platform/linux/ending_signals.h"

#include <csignal>

namespace velmox::platform {

std::vector<int> EndingSignals() {
  std::vector<int> signals = {// Requests to end: from a person, the terminal, another process.
                              SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPWR,
                              // Timers and resource limits.
                              SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                              // Faults of the program itself.
                              SIGILL, SIGTRAP, SIGFPE, SIGABRT, SIGBUS, SIGSEGV, SIGSYS, SIGSTKFLT,
                              // Asynchronous input, which the program never asks for.
                              SIGIO};
  // SIGRTMIN is what the C library leaves of the real-time range.
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) signals.push_back(number);
  return signals;
}

}  // namespace velmox::platform
