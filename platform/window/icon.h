#pragma once

// velmox's icon: the yellow "V" that opens the title, with half a cell of
// black around it, drawn by the VGA adapter as the title draws it. The
// desktop's icons (share/icons) are this picture at each size, and the
// window shows it as its own.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/pc/vga.h"

namespace velmox::platform {

// Where the icon lies on the title screen: the framebuffer square of
// kIconSide pixels from (kIconLeft, kIconTop), around the cell of row 2,
// column 5 (counted from 1) where the title's first letter is drawn.
inline constexpr int kIconLeft = 28;
inline constexpr int kIconTop = 4;
inline constexpr int kIconSide = 16;

struct IconPicture {
  int side = 0;                       // pixels each way
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row
};

// The icon through `dac` (the palette the title is drawn in), each
// framebuffer pixel a block of `scale` x `scale`.
IconPicture VelmoxIcon(std::span<const DacEntry, kDacEntries> dac, int scale);

}  // namespace velmox::platform
