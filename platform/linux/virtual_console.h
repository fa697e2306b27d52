#pragma once

// What a display that draws text on a Linux virtual console needs beyond a
// terminal: the console's own 16-colour palette, and its screen (characters,
// colours and cursor), which the console keeps in /dev/vcsaN, so that what
// was there before can be put back at the end: the console has no alternate
// screen.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmox::platform {

// The number N of the virtual console /dev/ttyN that the terminal `fd` is;
// none for any other terminal.
std::optional<int> VirtualConsoleNumber(int fd);

// The console's 16 colours as it shows them, red, green and blue of each
// (GIO_CMAP); none when `fd` is no virtual console or does not tell.
std::optional<std::array<std::uint8_t, 48>> VirtualConsolePalette(int fd);

// The screen of a virtual console as /dev/vcsaN holds it: the rows and
// columns, the cursor, then a character and its colours per cell.
struct VirtualConsoleScreen {
  int number = 0;
  std::vector<std::uint8_t> contents;
};

// The screen of the console `fd` is; none when it is no virtual console or
// its screen memory may not be read (it belongs to root and group tty).
std::optional<VirtualConsoleScreen> SaveVirtualConsoleScreen(int fd);
// Writes it back, if the console still has that size; does nothing else.
void RestoreVirtualConsoleScreen(const VirtualConsoleScreen& screen);

}  // namespace velmox::platform
