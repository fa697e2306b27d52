// MS-DOS over the Linux process: the time of day, descriptors 0 and 1 when
// they are pipes, and what it gives back of a terminal on a signal.

#include "platform/linux/linux_dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_stop.h"
#include "platform/linux/emergency_restore.h"
#include "platform/linux/shell_terminal.h"

namespace velmox::platform {
namespace {

using std::chrono::nanoseconds;

tm LocalTime(int hour, int minute, int second) {
  tm local{};
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  return local;
}

// Worked example for the first row: 123'456'789 ns holds 12 whole hundredths of 10'000'000 ns with
// 3'456'789 ns over, so 6'543'211 ns are left until the next. A reading exactly on a boundary has
// a full hundredth left, not zero, so a caller sleeping for that time moves on.
TEST(LinuxDosClock, ReadsWholeHundredthsAndTheTimeToTheNext) {
  struct Case {
    int hour, minute, second;
    long nanoseconds;
    TimeReading expected;
    long until_next;
  };
  const Case cases[] = {
      {13, 45, 7, 123'456'789, {13, 45, 7, 12}, 6'543'211},
      {0, 0, 0, 0, {0, 0, 0, 0}, 10'000'000},
      {9, 5, 30, 9'999'999, {9, 5, 30, 0}, 1},
      {9, 5, 30, 10'000'000, {9, 5, 30, 1}, 10'000'000},
      {23, 59, 59, 999'999'999, {23, 59, 59, 99}, 1},
      // A leap second is the last second of its minute, its hundredths kept.
      {23, 59, 60, 0, {23, 59, 59, 0}, 10'000'000},
      {23, 59, 60, 555'000'000, {23, 59, 59, 55}, 5'000'000},
      {11, 59, 60, 999'999'999, {11, 59, 59, 99}, 1},
  };
  for (const Case& c : cases) {
    const ClockReading reading =
        ClockReadingAt(LocalTime(c.hour, c.minute, c.second), c.nanoseconds);
    EXPECT_EQ(reading.time, c.expected)
        << c.hour << ":" << c.minute << ":" << c.second << " +" << c.nanoseconds << " ns";
    EXPECT_EQ(reading.until_next_hundredth, nanoseconds(c.until_next)) << c.nanoseconds;
  }
}

// The real clock gives no fixed value to compare with, so ranges are checked. The last limit is
// inclusive because a reading exactly on a hundredth has all 10'000'000 ns left.
TEST(LinuxDosClock, TheLiveReadingIsATimeOfDay) {
  LinuxDos dos;
  const ClockReading reading = dos.GetTime();
  EXPECT_LT(reading.time.hour, 24);
  EXPECT_LT(reading.time.minute, 60);
  EXPECT_LT(reading.time.second, 60);
  EXPECT_LT(reading.time.hundredths, 100);
  EXPECT_GT(reading.until_next_hundredth, nanoseconds::zero());
  EXPECT_LE(reading.until_next_hundredth, nanoseconds(10'000'000));
}

// Puts a pipe in place of descriptor `target` for the test's life, and the
// original back afterwards.
class SwappedDescriptor {
 public:
  // The original is duplicated before dup2 replaces it, or there would be nothing to put back.
  explicit SwappedDescriptor(int target) : target_(target), saved_(dup(target)) {
    EXPECT_EQ(pipe(ends_.data()), 0);
    const int ours = target == 0 ? ends_[0] : ends_[1];
    EXPECT_GE(dup2(ours, target), 0);
    // `target` now holds this pipe end, so the extra copy goes. Were it kept, closing `target`
    // would not close the end, and a reader would not see the end of the data.
    close(ours);
    (target == 0 ? ends_[0] : ends_[1]) = -1;
  }
  // A copy would close the same descriptor numbers a second time.
  SwappedDescriptor(const SwappedDescriptor&) = delete;
  SwappedDescriptor& operator=(const SwappedDescriptor&) = delete;
  ~SwappedDescriptor() {
    Restore();
    for (const int fd : ends_) {
      if (fd >= 0) close(fd);
    }
  }

  // The other end: written for standard input, read for standard output.
  int& peer() { return target_ == 0 ? ends_[1] : ends_[0]; }
  // Runs once: -1 in saved_ turns a later call, such as the destructor's after an early Restore,
  // into nothing. The dup2 also closes the pipe end that stood on `target_`.
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, target_);
    close(saved_);
    saved_ = -1;
  }

 private:
  int target_;
  int saved_;
  std::array<int, 2> ends_{-1, -1};
};

TEST(LinuxDosStandardInput, ReadsByteByByteThenSeesTheEnd) {
  LinuxDos dos;
  SwappedDescriptor input(0);
  EXPECT_FALSE(dos.IsConsole(0));
  // Nothing written yet: no byte, and not the end.
  EXPECT_EQ(dos.ReadStdin().result, StdinRead::Result::kNothingWaiting);
  // Both bytes arrive in one write but must come out one per call. 0xFF checks that a high byte is
  // not taken for a negative number or the end.
  ASSERT_EQ(write(input.peer(), "a\xff", 2), 2);
  const StdinRead first = dos.ReadStdin();
  const StdinRead second = dos.ReadStdin();
  EXPECT_EQ(first.result, StdinRead::Result::kByte);
  EXPECT_EQ(first.byte, 'a');
  EXPECT_EQ(second.result, StdinRead::Result::kByte);
  EXPECT_EQ(second.byte, 0xFF);
  EXPECT_EQ(dos.ReadStdin().result, StdinRead::Result::kNothingWaiting);
  // Closing the one write end turns "nothing waiting" into "ended". The -1 stored through peer()
  // keeps the destructor from closing that number again.
  close(input.peer());
  input.peer() = -1;
  EXPECT_EQ(dos.ReadStdin().result, StdinRead::Result::kEnded);
  EXPECT_EQ(dos.ReadStdin().result, StdinRead::Result::kEnded);
}

TEST(LinuxDosStandardOutput, WritesEveryByteOfALargeWrite) {
  std::vector<std::uint8_t> bytes(200'000);
  // Multiplying by 7 steps through all 256 byte values before repeating, so lost or swapped bytes
  // show in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> received;
  {
    LinuxDos dos;
    SwappedDescriptor output(1);
    // Writer and reader share one thread: a blocking read of an empty pipe inside the callback
    // would hang the test.
    fcntl(output.peer(), F_SETFL, O_NONBLOCK);
    // The pipe holds less than the write: the reader drains it while the
    // write waits.
    dos.SetOutputWait([&] {
      std::array<std::uint8_t, 4096> chunk{};
      const ssize_t got = read(output.peer(), chunk.data(), chunk.size());
      if (got > 0) received.insert(received.end(), chunk.begin(), chunk.begin() + got);
    });
    dos.WriteStdout(bytes);
    // Takes the write end off descriptor 1, so the loop below collects what the pipe still holds
    // and then meets the end.
    output.Restore();
    for (;;) {
      std::array<std::uint8_t, 4096> chunk{};
      const ssize_t got = read(output.peer(), chunk.data(), chunk.size());
      if (got <= 0) break;
      received.insert(received.end(), chunk.begin(), chunk.begin() + got);
    }
  }
  EXPECT_EQ(received, bytes);
}

TEST(LinuxDosStandardOutput, AReaderThatIsGoneStopsTheRun) {
  // With SIGPIPE at its default, the write would end the whole test process; ignored, the write
  // fails with EPIPE. The previous action is put back before the test returns.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGPIPE, &ignore, &previous);
  // Compared after the inner scope has put the real standard output back. It stays empty if
  // nothing is thrown, so a missing HostStop fails the last check.
  std::string what;
  {
    LinuxDos dos;
    SwappedDescriptor output(1);
    close(output.peer());
    output.peer() = -1;
    const std::array<std::uint8_t, 3> bytes = {'a', 'b', 'c'};
    try {
      dos.WriteStdout(bytes);
    } catch (const HostStop& stop) {
      EXPECT_EQ(stop.reason(), HostStop::Reason::kOutputFailed);
      what = stop.what();
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(what, "cannot write to standard output: Broken pipe");
}

// A run on a terminal that is standard input and output alike, ended by a
// signal after writing an escape sequence (as a value of NO87 may hold):
// the terminal gets its settings back, then the modes that the text may have
// set are put back.
TEST(LinuxDosOnASignal, GivesTheTerminalsSettingsAndModesBack) {
  const testing::ShellTerminal pty;
  const pid_t child = fork();
  if (child == 0) {
    const rlimit no_core{.rlim_cur = 0, .rlim_max = 0};
    setrlimit(RLIMIT_CORE, &no_core);
    InstallEmergencyRestore();
    dup2(pty.terminal, 0);
    dup2(pty.terminal, 1);
    LinuxDos dos;
    dos.SwitchCtrlCCheckingOff();
    constexpr std::string_view kApplicationCursorKeys = "\x1b[?1h";
    dos.WriteStdout(std::span(reinterpret_cast<const std::uint8_t*>(kApplicationCursorKeys.data()),
                              kApplicationCursorKeys.size()));
    kill(getpid(), SIGTERM);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  const termios now = pty.Settings();
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), pty.found.c_lflag & (ECHO | ICANON | ISIG));
  // The normal cursor keys back, and last the normal screen.
  const std::string written = testing::Arrived(pty.master, "\x1b[?1049l");
  EXPECT_EQ(written.find("\x1b[?1h"), 0U) << written;
  EXPECT_NE(written.find("\x1b[?1l"), std::string::npos) << written;
  EXPECT_TRUE(written.ends_with("\x1b[?1049l")) << written;
}

}  // namespace
}  // namespace velmox::platform
