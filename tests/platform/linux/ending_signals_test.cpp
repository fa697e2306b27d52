#include "platform/linux/ending_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace velmox::platform {
namespace {

// Whether a process that receives `number` with its default action is ended
// by it (rather than going on, or being stopped).
bool DefaultActionEnds(int number) {
  const pid_t child = fork();
  if (child == 0) {
    std::signal(number, SIG_DFL);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == number;
}

TEST(EndingSignalsTest, HoldsExactlyTheCatchableSignalsThatEndAProcess) {
  const std::vector<int> listed = EndingSignals();
  for (int number = 1; number <= SIGRTMAX; ++number) {
    // Uncatchable, or kept by the C library for its threads.
    if (number == SIGKILL || number == SIGSTOP || (number > SIGSYS && number < SIGRTMIN)) continue;
    const bool in_list = std::find(listed.begin(), listed.end(), number) != listed.end();
    const bool left_out = number == SIGPIPE;
    EXPECT_EQ(in_list, DefaultActionEnds(number) && !left_out)
        << "signal " << number << " (" << strsignal(number) << ")";
  }
}

}  // namespace
}  // namespace velmox::platform
