#include "platform/linux/emergency_restore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/ending_signals.h"
#include "platform/linux/shell_terminal.h"

namespace velmox::platform {
namespace {

using testing::Arrived;
using testing::ShellTerminal;

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag;
}

constexpr winsize kFoundSize{.ws_row = 25, .ws_col = 40, .ws_xpixel = 0, .ws_ypixel = 0};
constexpr winsize kTakenSize{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};

bool SameSize(const winsize& a, const winsize& b) {
  return a.ws_row == b.ws_row && a.ws_col == b.ws_col;
}

// The rest of a child's life: it tells `ready` that it has put its
// `entries` on the list, and waits for the signal that ends it.
template <std::size_t kCount>
[[noreturn]] void HoldUntilEnded(const std::array<RestoreEntry, kCount>& entries, int ready) {
  static_cast<void>(entries);
  [[maybe_unused]] const ssize_t told = write(ready, "r", 1);
  for (;;) pause();
}

// A child that has taken a pseudo-terminal over as the program does (raw
// settings, a size of its own, a screen to give back and take over) and then
// just waits; the test stops, continues and ends it from outside, as a shell
// or `kill` would.
class EmergencyRestoreTest : public ::testing::Test {
 protected:
  EmergencyRestoreTest() {
    ioctl(pty.terminal, TIOCSWINSZ, &kFoundSize);
    EXPECT_EQ(pipe(redraw.data()), 0);
    std::array<int, 2> ready{};
    EXPECT_EQ(pipe(ready.data()), 0);
    child = fork();
    if (child == 0) {
      // A process group of its own, whose parent is in the session: a stop
      // really stops it.
      setpgid(0, 0);
      InstallEmergencyRestore();
      tcsetattr(pty.terminal, TCSANOW, &pty.raw);
      ioctl(pty.terminal, TIOCSWINSZ, &kTakenSize);
      constexpr char kRedraw = 0;
      const std::array entries = {
          RestoreTermios(pty.terminal, pty.found, pty.raw, TypedInput::kKeep),
          RestoreIoctl(pty.terminal, IoctlCall::Pointing(TIOCSWINSZ, kFoundSize),
                       IoctlCall::Pointing(TIOCSWINSZ, kTakenSize)),
          RestoreBytes(pty.terminal, "<back>", "<over>"),
          RestoreBytes(redraw[1], {}, std::string_view(&kRedraw, 1)),
      };
      HoldUntilEnded(entries, ready[1]);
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
    for (const int fd : redraw) close(fd);
  }

  termios Settings() const { return pty.Settings(); }

  // What the child wrote on the terminal so far.
  std::string Output() const { return Arrived(pty.master); }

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

  ShellTerminal pty;
  const termios& found = pty.found;
  const termios& raw = pty.raw;
  std::array<int, 2> redraw{};
  pid_t child = -1;
};

TEST_F(EmergencyRestoreTest, AStopGivesTheTerminalBackAndGoingOnTakesItOverAndRedraws) {
  kill(child, SIGTSTP);
  const int stop = WaitStatus();
  ASSERT_TRUE(WIFSTOPPED(stop));
  EXPECT_EQ(WSTOPSIG(stop), SIGTSTP) << "stopped by the same signal, for the shell to see";
  EXPECT_TRUE(SameSettings(Settings(), found));
  EXPECT_TRUE(SameSize(pty.Size(), kFoundSize));
  EXPECT_EQ(Output(), "<back>");
  kill(child, SIGCONT);
  ASSERT_TRUE(RedrawAsked());
  EXPECT_TRUE(SameSettings(Settings(), raw));
  EXPECT_TRUE(SameSize(pty.Size(), kTakenSize));
  EXPECT_EQ(Output(), "<over>");
  kill(child, SIGTSTP);
  ASSERT_TRUE(WIFSTOPPED(WaitStatus())) << "and again: the handler stays";
  EXPECT_TRUE(SameSettings(Settings(), found));
}

TEST_F(EmergencyRestoreTest, GoingOnAfterAForcedStopTakesTheTerminalOverOnlyIfAShellChangedIt) {
  kill(child, SIGSTOP);
  ASSERT_TRUE(WIFSTOPPED(WaitStatus()));
  tcsetattr(pty.terminal, TCSANOW, &found);  // the shell's own settings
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
    const ShellTerminal pty;
    tcsetattr(pty.terminal, TCSANOW, &pty.raw);
    FillTerminal(pty.master);
    const auto start = std::chrono::steady_clock::now();
    WriteWithinBound(pty.terminal, "<back>", c.unsent);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1)) << "the write waits for the bound, not the terminal";
    EXPECT_EQ(fcntl(pty.terminal, F_GETFL) & O_NONBLOCK, 0) << "the descriptor blocks again";
    EXPECT_EQ(Arrived(pty.master).find("<back>") != std::string::npos, c.arrives);
  }
}

// The list as a display and an input leave it, in a child ended by each
// signal that ends a process: every kind of entry runs, the settings first
// (the newline the bytes end with comes as CR LF, as the settings found
// write it), then the ioctls (the picture that the test has not read is
// flushed before the bytes that give the screen back are written, not
// after), then the bytes, each kind the newest first; an entry removed does
// not run.
TEST(RestoreListTest, EverySignalThatEndsTheProcessRunsEveryEntryInOrder) {
  for (const int number : EndingSignals()) {
    const ShellTerminal pty;
    ioctl(pty.terminal, TIOCSWINSZ, &kTakenSize);
    std::array<int, 2> bytes{};
    ASSERT_EQ(pipe(bytes.data()), 0);
    std::array<int, 2> ready{};
    ASSERT_EQ(pipe(ready.data()), 0);
    const pid_t child = fork();
    if (child == 0) {
      const rlimit no_core{.rlim_cur = 0, .rlim_max = 0};
      setrlimit(RLIMIT_CORE, &no_core);
      InstallEmergencyRestore();
      tcsetattr(pty.terminal, TCSANOW, &pty.raw);
      RestoreEntry removed = RestoreBytes(bytes[1], "<removed>", {});
      const std::array entries = {
          RestoreTermios(pty.terminal, pty.found, pty.raw, TypedInput::kKeep),
          RestoreIoctl(pty.terminal, IoctlCall::Pointing(TIOCSWINSZ, kFoundSize), std::nullopt),
          // The test's end of the terminal forgets what it has not read yet.
          RestoreIoctl(pty.master, IoctlCall::Value(TCFLSH, TCIFLUSH), std::nullopt),
          RestoreBytes(pty.terminal, "<back>\n", {}),
          RestoreBytes(bytes[1], "<older>", {}),
          RestoreBytes(bytes[1], "<newer>", {}),
      };
      removed.Remove();
      { const RestoreEntry gone = RestoreBytes(bytes[1], "<gone>", {}); }
      [[maybe_unused]] const ssize_t drawn = write(pty.terminal, "<picture>", 9);
      HoldUntilEnded(entries, ready[1]);
    }
    close(bytes[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    kill(child, number);
    int status = 0;
    waitpid(child, &status, 0);
    SCOPED_TRACE(strsignal(number));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), number);
    EXPECT_TRUE(SameSettings(pty.Settings(), pty.found));
    EXPECT_TRUE(SameSize(pty.Size(), kFoundSize));
    EXPECT_EQ(Arrived(pty.master, "\n"), "<back>\r\n");
    EXPECT_EQ(Arrived(bytes[0]), "<newer><older>");
    close(bytes[0]);
  }
}

TEST(RestoreListTest, AnEntryTooLargeOrOneTooManyIsRefusedAndTheListStaysWhole) {
  EXPECT_THROW(RestoreBytes(1, std::string(kRestoreBytes + 1, 'x'), {}), std::length_error);
  std::vector<RestoreEntry> entries;
  for (std::size_t i = 0; i < kRestoreEntries; ++i) entries.push_back(RestoreBytes(-1, "x", {}));
  EXPECT_THROW(RestoreBytes(-1, "x", {}), std::length_error);
  entries.pop_back();
  EXPECT_NO_THROW(entries.push_back(RestoreBytes(-1, "x", {}))) << "a removed entry makes room";
}

}  // namespace
}  // namespace velmox::platform
