/*
 * Holds WaitForReadable to real pipes, one left empty and one with a byte waiting, and checks the
 * mask it returns.
 */
#include "platform/linux/descriptor_wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

namespace velmox::platform {
namespace {

using std::chrono::milliseconds;

class DescriptorWaitTest : public ::testing::Test {
 protected:
  DescriptorWaitTest() {
    EXPECT_EQ(pipe(quiet.data()), 0);
    EXPECT_EQ(pipe(busy.data()), 0);
    // No test reads this byte, so busy[0] stays readable through repeated waits.
    EXPECT_EQ(write(busy[1], "x", 1), 1);
  }
  ~DescriptorWaitTest() override {
    for (const int fd : {quiet[0], quiet[1], busy[0], busy[1]}) close(fd);
  }
  // Its write end stays open until the destructor, since closing it would signal a hang-up on
  // quiet[0].
  std::array<int, 2> quiet{};
  std::array<int, 2> busy{};
};

TEST_F(DescriptorWaitTest, MaskNamesTheReadableDescriptorsByTheirPlace) {
  // busy[0] is at place 1, so the mask is 1 << 1 = 2.
  EXPECT_EQ(WaitForReadable({quiet[0], busy[0]}, milliseconds(50)), 2U);
  EXPECT_EQ(WaitForReadable({-1, busy[0]}, milliseconds(50)), 2U) << "a left-out one keeps its bit";
  EXPECT_EQ(WaitForReadable({busy[0]}, milliseconds(0)), 1U) << "no wait still looks";
}

TEST_F(DescriptorWaitTest, NothingReadableIsZeroAfterTheWait) {
  EXPECT_EQ(WaitForReadable({quiet[0], -1}, milliseconds(5)), 0U);
  EXPECT_EQ(WaitForReadable({}, milliseconds(1)), 0U) << "with no descriptor, a sleep";
}

}  // namespace
}  // namespace velmox::platform
