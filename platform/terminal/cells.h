#pragma once

// Reads the mode 13h picture back as the 40 x 25 character cells that the
// console drew into it, for a display that can only show characters: each
// 8 x 8 cell is one colour on colour 0 in the shape of one glyph of the VGA
// font. Also the colour rules that such a display needs: the 6-bit DAC
// components as 8-bit ones, and the nearest colour of the xterm 256-colour
// palette.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "platform/pc/vga.h"

namespace velmox::platform {

struct PictureCell {
  std::uint8_t code = 0;    // code page 437 code of the glyph
  std::uint8_t colour = 0;  // DAC index of its pixels; 0 for a blank
  bool operator==(const PictureCell&) const = default;
};

using PictureCells = std::array<PictureCell, kCellCount>;

class CellReader {
 public:
  CellReader();

  // The cell at `column`, `row`: the lowest code whose glyph has exactly the
  // lit pixels of the cell. A cell of more than one colour, or of a shape no
  // glyph has, shows the glyph that differs from its lit pixels in the fewest
  // pixels, in its most frequent colour. An all-zero cell is code 0, a blank.
  PictureCell Read(std::span<const std::uint8_t, kPixelCount> pixels, int column, int row) const;
  void ReadAll(const Vga& vga, PictureCells& cells) const;

  // Whether the glyph of `code` lights no pixel (0, 20h and FFh).
  bool IsBlank(std::uint8_t code) const { return masks_[code] == 0; }

 private:
  std::array<std::uint64_t, 256> masks_{};                            // by code
  std::array<std::pair<std::uint64_t, std::uint8_t>, 256> sorted_{};  // by mask, then code
};

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

constexpr Rgb EightBitColour(const DacEntry& entry) {
  return {EightBitComponent(entry.red), EightBitComponent(entry.green),
          EightBitComponent(entry.blue)};
}

// The xterm colour (16..255: the 6 x 6 x 6 cube and the grey ramp, never the
// 16 themable ones) nearest to `colour`, and the colour it stands for.
std::uint8_t NearestXtermColour(Rgb colour);
Rgb XtermColour(std::uint8_t index);

// The ANSI colour (0..15: 1 red, 2 green, 4 blue added up, 8 for bright)
// that shows `colour` on a terminal of 16 or only 8 colours: its hue as the
// nearest of the seven that are not black, bright when its brightest
// component is nearer the PC's bright level (255) than its normal one (170).
// Only black itself is black, and nothing is bright black, which a terminal
// of eight colours shows as black: a dark colour shows in its hue, never
// black on black.
std::uint8_t AnsiColour(Rgb colour);

// The 16 colours of a console that knows no others (the Linux console): its
// palette, in the order of the SGR colours 30 to 37, then the bright 90 to 97.
using ConsolePalette = std::array<Rgb, 16>;
// The Linux console's own palette as the kernel sets it by default.
ConsolePalette DefaultConsolePalette();
// The index of the colour of `palette` nearest to `colour` (the first of
// those as near).
std::uint8_t NearestConsoleColour(Rgb colour, const ConsolePalette& palette);

}  // namespace velmox::platform
