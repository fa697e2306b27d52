#pragma once

// The terminal's size as the kernel tells it (TIOCGWINSZ), asked in one place
// for the display and the graphics query alike.

#include <optional>

namespace velmox::platform {

// Cells, and pixels where the terminal tells them (0 when not told). The
// kernel's fields are 16 bits wide, so no side is over 65,535.
struct KernelSize {
  int columns = 0;
  int rows = 0;
  int x_pixels = 0;
  int y_pixels = 0;
};

// The size of the terminal on `fd`; none when it is not a terminal or tells
// no size in cells.
std::optional<KernelSize> QueryKernelSize(int fd);

}  // namespace velmox::platform
