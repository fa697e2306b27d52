#include "platform/linux/emergency_restore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace velmox::platform {
namespace {

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag;
}

// A child that has taken a pseudo-terminal over as the program does (raw
// settings, a screen to give back and take over) and then just waits; the
// test stops, continues and ends it from outside, as a shell or `kill` would.
class EmergencyRestoreTest : public ::testing::Test {
 protected:
  EmergencyRestoreTest() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    tcgetattr(terminal, &found);
    found.c_lflag |= ECHO | ICANON | ISIG;
    tcsetattr(terminal, TCSANOW, &found);
    raw = found;
    cfmakeraw(&raw);
    EXPECT_EQ(pipe(redraw.data()), 0);
    std::array<int, 2> ready{};
    EXPECT_EQ(pipe(ready.data()), 0);
    child = fork();
    if (child == 0) {
      // A process group of its own, whose parent is in the session: a stop
      // really stops it.
      setpgid(0, 0);
      InstallEmergencyRestore();
      RememberTermios(terminal, found, raw);
      tcsetattr(terminal, TCSANOW, &raw);
      RememberScreen(terminal, "<back>", "<over>", redraw[1]);
      [[maybe_unused]] const ssize_t told = write(ready[1], "r", 1);
      for (;;) pause();
    }
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    Output();  // nothing yet
  }
  ~EmergencyRestoreTest() override {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    for (const int fd : {master, terminal, redraw[0], redraw[1]}) close(fd);
  }

  termios Settings() const {
    termios now{};
    tcgetattr(terminal, &now);
    return now;
  }

  // What the child wrote on the terminal so far.
  std::string Output() const {
    std::string text;
    std::array<char, 256> buffer{};
    pollfd request{.fd = master, .events = POLLIN, .revents = 0};
    while (poll(&request, 1, 100) > 0) {
      const ssize_t got = read(master, buffer.data(), buffer.size());
      if (got <= 0) break;
      text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return text;
  }

  bool RedrawAsked() const {
    pollfd request{.fd = redraw[0], .events = POLLIN, .revents = 0};
    if (poll(&request, 1, 5000) <= 0) return false;
    char byte = 0;
    return read(redraw[0], &byte, 1) == 1;
  }

  int WaitStatus() const {
    int status = 0;
    waitpid(child, &status, WUNTRACED);
    return status;
  }

  int master = -1;
  int terminal = -1;
  termios found{};
  termios raw{};
  std::array<int, 2> redraw{};
  pid_t child = -1;
};

TEST_F(EmergencyRestoreTest, AStopGivesTheTerminalBackAndGoingOnTakesItOverAndRedraws) {
  kill(child, SIGTSTP);
  const int stop = WaitStatus();
  ASSERT_TRUE(WIFSTOPPED(stop));
  EXPECT_EQ(WSTOPSIG(stop), SIGTSTP) << "stopped by the same signal, for the shell to see";
  EXPECT_TRUE(SameSettings(Settings(), found));
  EXPECT_EQ(Output(), "<back>");
  kill(child, SIGCONT);
  ASSERT_TRUE(RedrawAsked());
  EXPECT_TRUE(SameSettings(Settings(), raw));
  EXPECT_EQ(Output(), "<over>");
  kill(child, SIGTSTP);
  ASSERT_TRUE(WIFSTOPPED(WaitStatus())) << "and again: the handler stays";
  EXPECT_TRUE(SameSettings(Settings(), found));
}

TEST_F(EmergencyRestoreTest, GoingOnAfterAForcedStopTakesTheTerminalOverOnlyIfAShellChangedIt) {
  kill(child, SIGSTOP);
  ASSERT_TRUE(WIFSTOPPED(WaitStatus()));
  tcsetattr(terminal, TCSANOW, &found);  // the shell's own settings
  kill(child, SIGCONT);
  ASSERT_TRUE(RedrawAsked());
  EXPECT_TRUE(SameSettings(Settings(), raw));
  EXPECT_EQ(Output(), "<over>");
  kill(child, SIGCONT);  // a continue that nothing needs
  EXPECT_EQ(Output(), "") << "a picture that nobody disturbed is not drawn again";
}

TEST_F(EmergencyRestoreTest, AnEndingSignalRestoresThenEndsByTheSameSignal) {
  kill(child, SIGUSR1);
  const int status = WaitStatus();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGUSR1);
  EXPECT_TRUE(SameSettings(Settings(), found));
  EXPECT_EQ(Output(), "<back>");
}

// A terminal that stops reading: its queue is filled until it takes no more
// for a fifth of a second, through a descriptor of the test's own.
void FillTerminal(int master) {
  const int writer = open(ptsname(master), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string chunk(256, 'x');
  auto quiet_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds(200)) {
    if (write(writer, chunk.data(), chunk.size()) > 0) {
      quiet_since = std::chrono::steady_clock::now();
    } else {
      usleep(10'000);
    }
  }
  close(writer);
}

TEST(WriteWithinBoundTest, ATerminalThatStopsReadingHoldsItUpOnlyForTheBound) {
  struct Case {
    UnsentOutput unsent;
    bool arrives;  // the bytes written reach the terminal once it reads again
  };
  for (const Case c : {Case{UnsentOutput::kKeep, false}, Case{UnsentOutput::kDiscard, true}}) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(terminal, &raw);
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);
    FillTerminal(master);
    const auto start = std::chrono::steady_clock::now();
    WriteWithinBound(terminal, "<back>", c.unsent);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1)) << "the write waits for the bound, not the terminal";
    EXPECT_EQ(fcntl(terminal, F_GETFL) & O_NONBLOCK, 0) << "the descriptor blocks again";
    std::string seen;
    std::array<char, 4096> buffer{};
    pollfd request{.fd = master, .events = POLLIN, .revents = 0};
    while (poll(&request, 1, 100) > 0) {
      const ssize_t got = read(master, buffer.data(), buffer.size());
      if (got <= 0) break;
      seen.append(buffer.data(), static_cast<std::size_t>(got));
    }
    EXPECT_EQ(seen.find("<back>") != std::string::npos, c.arrives);
    close(terminal);
    close(master);
  }
}

}  // namespace
}  // namespace velmox::platform
