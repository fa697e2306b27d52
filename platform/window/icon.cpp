/*
 * Draws one letter on a VGA adapter of its own, then reads the square around it back through the
 * given palette into packed RGB pixels.
 */
#include "platform/window/icon.h"

#include <cstddef>

namespace velmox::platform {

namespace {

// The title's first letter and its colour, and its cell counted from 0.
constexpr std::uint8_t kLetter = 'V';
constexpr std::uint8_t kColour = 14;
constexpr CursorPosition kCell{1, 4};

}  // namespace

IconPicture VelmoxIcon(std::span<const DacEntry, kDacEntries> dac, int scale) {
  Vga vga;
  vga.SetMode(kGraphicsMode320x200);
  vga.SetCursor(0, kCell);
  vga.WriteCharAttr(kLetter, kColour, 0, 1);
  IconPicture icon{kIconSide * scale, {}};
  icon.pixels.reserve(static_cast<std::size_t>(icon.side) * icon.side);
  for (int y = 0; y < icon.side; ++y) {
    for (int x = 0; x < icon.side; ++x) {
      // Integer division repeats each framebuffer pixel `scale` times across and down. At scale 3
      // the side is 48, and x from 45 to 47 reads column 28 + 15 = 43.
      const std::size_t at =
          static_cast<std::size_t>(kIconTop + y / scale) * kScreenWidth + kIconLeft + x / scale;
      const DacEntry& entry = dac[vga.pixels()[at]];
      icon.pixels.push_back((std::uint32_t{EightBitComponent(entry.red)} << 16) |
                            (std::uint32_t{EightBitComponent(entry.green)} << 8) |
                            EightBitComponent(entry.blue));
    }
  }
  return icon;
}

}  // namespace velmox::platform
