#include "platform/linux/virtual_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace velmox::platform {
namespace {

// A virtual console needs a Linux console: the QEMU test has one
// (tests/e2e/console_qemu_test.py). Here: what every other terminal and
// descriptor gets.
TEST(VirtualConsole, OtherTerminalsAndFilesAreNone) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int file = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(file, 0);
  for (const int fd : {slave, master, file, -1}) {
    SCOPED_TRACE(fd);
    EXPECT_FALSE(VirtualConsoleNumber(fd));
    EXPECT_FALSE(VirtualConsolePalette(fd));
    EXPECT_FALSE(SaveVirtualConsoleScreen(fd));
  }
  close(file);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace velmox::platform
