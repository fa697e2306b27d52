#include "platform/linux/virtual_console.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

namespace velmox::platform {

namespace {

// The major number of the virtual consoles, /dev/tty1 to tty63.
constexpr unsigned kConsoleMajor = 4;
constexpr unsigned kLastConsole = 63;
// /dev/vcsaN begins with the rows, the columns and the cursor's column and
// row, one byte each; then two bytes per cell.
constexpr std::size_t kHeader = 4;

std::string ScreenMemory(int number) { return "/dev/vcsa" + std::to_string(number); }

// Reads all of `size` bytes at offset 0, or fails.
bool ReadAll(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, data + done, size - done, static_cast<off_t>(done));
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<int> VirtualConsoleNumber(int fd) {
  unsigned device = 0;
  if (ioctl(fd, TIOCGDEV, &device) != 0 || major(device) != kConsoleMajor || minor(device) < 1 ||
      minor(device) > kLastConsole) {
    return std::nullopt;
  }
  return static_cast<int>(minor(device));
}

std::optional<std::array<std::uint8_t, 48>> VirtualConsolePalette(int fd) {
  if (!VirtualConsoleNumber(fd)) return std::nullopt;
  std::array<std::uint8_t, 48> palette{};
  if (ioctl(fd, GIO_CMAP, palette.data()) != 0) return std::nullopt;
  return palette;
}

std::optional<VirtualConsoleScreen> SaveVirtualConsoleScreen(int fd) {
  const std::optional<int> number = VirtualConsoleNumber(fd);
  if (!number) return std::nullopt;
  const int memory = open(ScreenMemory(*number).c_str(), O_RDONLY | O_CLOEXEC);
  if (memory < 0) return std::nullopt;
  VirtualConsoleScreen screen{.number = *number, .contents = std::vector<std::uint8_t>(kHeader)};
  bool read = ReadAll(memory, screen.contents.data(), kHeader);
  if (read) {
    // At most 255 x 255 cells: the header's bytes bound the size.
    const std::size_t cells = std::size_t{screen.contents[0]} * screen.contents[1];
    screen.contents.resize(kHeader + 2 * cells);
    read = ReadAll(memory, screen.contents.data(), screen.contents.size());
  }
  close(memory);
  if (!read) return std::nullopt;
  return screen;
}

void RestoreVirtualConsoleScreen(const VirtualConsoleScreen& screen) {
  const int memory = open(ScreenMemory(screen.number).c_str(), O_RDWR | O_CLOEXEC);
  if (memory < 0) return;
  std::array<std::uint8_t, kHeader> now{};
  // Only onto a screen of the same size: the cells are in rows.
  if (ReadAll(memory, now.data(), now.size()) && screen.contents.size() >= kHeader &&
      now[0] == screen.contents[0] && now[1] == screen.contents[1]) {
    [[maybe_unused]] const ssize_t ignored =
        pwrite(memory, screen.contents.data(), screen.contents.size(), 0);
  }
  close(memory);
}

}  // namespace velmox::platform
