#include "platform/linux/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <vector>

namespace velmox::platform {
namespace {

class WriteAllTest : public ::testing::Test {
 protected:
  WriteAllTest() {
    EXPECT_EQ(pipe(ends.data()), 0);
    fcntl(ends[1], F_SETPIPE_SZ, 4096);  // the smallest pipe, quick to fill
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
  }
  ~WriteAllTest() override {
    for (const int fd : ends) {
      if (fd >= 0) close(fd);
    }
  }

  // Takes at most `most` bytes out of the pipe.
  void Drain(std::size_t most) {
    std::array<std::uint8_t, 512> buffer{};
    while (most > 0) {
      const ssize_t got = read(ends[0], buffer.data(), std::min(most, buffer.size()));
      if (got <= 0) return;
      received.insert(received.end(), buffer.begin(), buffer.begin() + got);
      most -= static_cast<std::size_t>(got);
    }
  }

  std::array<int, 2> ends{};
  std::vector<std::uint8_t> received;
};

// A reader that stops: the callback runs while the write waits (here it is
// the reader taking a little each time), and every byte arrives in order;
// on a descriptor that blocks and on one that does not.
TEST_F(WriteAllTest, AStoppedReaderLetsTheCallerRunAndLosesNothing) {
  for (const WriteBlocking blocking : {WriteBlocking::kMayBlock, WriteBlocking::kNever}) {
    if (blocking == WriteBlocking::kNever) fcntl(ends[1], F_SETFL, O_NONBLOCK);
    received.clear();
    std::vector<std::uint8_t> bytes(20000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    int calls = 0;
    EXPECT_EQ(WriteAll(
                  ends[1], bytes,
                  [&] {
                    ++calls;
                    Drain(300);
                  },
                  blocking),
              0);
    Drain(bytes.size());
    EXPECT_EQ(received, bytes);
    EXPECT_GT(calls, 0);
  }
}

TEST_F(WriteAllTest, AReaderThatKeepsUpNeverWaits) {
  for (const WriteBlocking blocking : {WriteBlocking::kMayBlock, WriteBlocking::kNever}) {
    if (blocking == WriteBlocking::kNever) fcntl(ends[1], F_SETFL, O_NONBLOCK);
    received.clear();
    const std::vector<std::uint8_t> bytes(1000, 'x');
    int calls = 0;
    EXPECT_EQ(WriteAll(
                  ends[1], bytes, [&] { ++calls; }, blocking),
              0);
    EXPECT_EQ(calls, 0);
    Drain(bytes.size());
    EXPECT_EQ(received, bytes);
  }
}

TEST_F(WriteAllTest, AGoneReaderIsAFailureNotAWait) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  close(ends[0]);
  ends[0] = -1;
  const std::vector<std::uint8_t> bytes(10, 'x');
  EXPECT_EQ(WriteAll(ends[1], bytes, [] { FAIL() << "no wait for a reader that is gone"; }), EPIPE);
  std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace velmox::platform
