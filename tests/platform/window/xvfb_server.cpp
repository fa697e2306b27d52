/*
 * Starts Xvfb as a child process, learns its display number through a pipe, and ends it again with
 * bounded waits. A display name is stored only after a whole line has arrived, so an empty one
 * means that the start failed. The environment class saves two variables, changes them for the
 * whole process, and restores them at the end of its life.
 */
#include "platform/window/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace velmox::test_support {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartBound = std::chrono::seconds(20);
constexpr auto kStopBound = std::chrono::seconds(5);

}  // namespace

XvfbServer::XvfbServer() {
  int ready[2];
  if (pipe(ready) != 0) {
    error_ = "pipe failed";
    return;
  }
  // Everything the child needs is made before fork: it only redirects and execs.
  const std::string fd_text = std::to_string(ready[1]);
  std::vector<std::string> words = {"Xvfb",         "-displayfd", fd_text, "-screen", "0",
                                    "1920x1200x24", "-nolisten",  "tcp",   "-noreset"};
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // argv points into the strings of `words`, which must stay unchanged until execvp.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The server ends with the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl; a changed parent id shows that
    // it had already gone.
    if (getppid() != parent) _exit(127);
    close(ready[0]);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (null >= 0) close(null);
  // With the parent's copy closed, the read below reports end of file as soon as Xvfb exits,
  // instead of the loop waiting out the deadline.
  close(ready[1]);
  if (pid_ < 0) {
    close(ready[0]);
    error_ = "fork failed";
    return;
  }
  // Xvfb writes its display number and a newline once it accepts clients.
  std::string number;
  const auto deadline = Clock::now() + kStartBound;
  for (;;) {
    // All bytes share one deadline, so slow output cannot extend the wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd request{ready[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&request, 1, static_cast<int>(left.count())) <= 0) {
      error_ = "Xvfb did not start in time";
      break;
    }
    char c = 0;
    if (read(ready[0], &c, 1) != 1) {
      error_ = "Xvfb ended before it was ready (is it installed?)";
      break;
    }
    // "99" and a newline become ":99"; digits from a line that was cut short are dropped.
    if (c == '\n') {
      if (!number.empty()) display_ = ":" + number;
      break;
    }
    number.push_back(c);
  }
  close(ready[0]);
}

XvfbServer::~XvfbServer() {
  // A failed start leaves -1 here, and kill with -1 would signal every process it may.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + kStopBound;
  // Zero means still running. After five seconds SIGKILL follows, and the blocking wait reaps the
  // child.
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

DisplayEnvironment::DisplayEnvironment(const std::string& display)
    : display_(Save("DISPLAY")), wayland_(Save("WAYLAND_DISPLAY")) {
  if (display.empty()) {
    unsetenv("DISPLAY");
  } else {
    setenv("DISPLAY", display.c_str(), 1);
  }
  unsetenv("WAYLAND_DISPLAY");
}

DisplayEnvironment::~DisplayEnvironment() {
  Restore("DISPLAY", display_);
  Restore("WAYLAND_DISPLAY", wayland_);
}

DisplayEnvironment::Saved DisplayEnvironment::Save(const char* name) {
  const char* value = std::getenv(name);
  // The text is copied because a later setenv may invalidate getenv's pointer; the flag tells an
  // unset variable from an empty one.
  return value != nullptr ? Saved{true, value} : Saved{};
}

void DisplayEnvironment::Restore(const char* name, const Saved& saved) {
  if (saved.set) {
    setenv(name, saved.value.c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace velmox::test_support
