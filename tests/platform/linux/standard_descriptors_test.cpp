/*
 * Closes chosen standard descriptors in a forked child, has them filled, and probes what now
 * stands at numbers 0 to 2. The fork keeps the closing away from the test runner's own
 * descriptors. The child sends its findings back as its exit status, where zero means that no
 * fault was found.
 */
#include "platform/linux/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <string>
#include <vector>

namespace velmox::platform {
namespace {

// What a child with `closed` standard descriptors finds after filling them;
// each fault found sets one bit of the child's exit status.
enum Fault : int {
  // Together the five bits make 31, which fits the eight bits an exit status keeps.
  kNotFilled = 1,
  kNewDescriptorTakesAStandardNumber = 2,
  kClosedInputHasAByteOrFails = 4,
  kClosedOutputTakesBytes = 8,
  kOpenDescriptorChanged = 16,
};

int ChildFinds(const std::vector<int>& closed) {
  struct stat before[3]{};
  for (int fd = 0; fd <= 2; ++fd) fstat(fd, &before[fd]);
  for (const int fd : closed) close(fd);
  int faults = FillClosedStandardDescriptors() ? 0 : kNotFilled;
  // open takes the lowest free number, so a result of 0 to 2 shows that a gap was left.
  const int fresh = open("/dev/null", O_RDONLY);
  if (fresh >= 0 && fresh <= 2) faults |= kNewDescriptorTakesAStandardNumber;
  for (int fd = 0; fd <= 2; ++fd) {
    const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
    if (!was_closed) {
      struct stat now {};
      // The inode noted before the closing tells whether the descriptor still refers to the same
      // file.
      if (fstat(fd, &now) != 0 || now.st_ino != before[fd].st_ino) faults |= kOpenDescriptorChanged;
      continue;
    }
    char byte = 0;
    if (read(fd, &byte, 1) != 0) faults |= kClosedInputHasAByteOrFails;
    // EBADF is what a write to a descriptor opened for reading gives; errno counts only once the
    // write has failed.
    if (write(fd, "x", 1) != -1 || errno != EBADF) faults |= kClosedOutputTakesBytes;
  }
  return faults;
}

TEST(StandardDescriptorsTest, ClosedOnesReadAsEndedFailWritesAndKeepTheirNumbers) {
  const std::vector<std::vector<int>> cases = {{0},    {1},    {2},       {0, 1},
                                               {1, 2}, {0, 2}, {0, 1, 2}, {}};
  for (const std::vector<int>& closed : cases) {
    std::string name;
    for (const int fd : closed) name += std::to_string(fd) + " ";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit leaves at once, without running the test runner's exit handlers in the child.
    if (child == 0) _exit(ChildFinds(closed));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "closed: " << name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "closed: " << name << "(fault bits, see Fault)";
  }
}

}  // namespace
}  // namespace velmox::platform
