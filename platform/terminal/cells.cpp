/*
 * Turns framebuffer pixels back into glyph codes and maps colours onto the palettes of limited
 * terminals. The CellReader constructor packs each glyph into a 64-bit mask and keeps the masks
 * twice, by code and sorted, and both tables stay unchanged afterwards. Read packs a cell in the
 * same bit order, looks for an exact match in the sorted table, and falls back to counting
 * differing bits over the table by code. The colour functions keep no state; their searches
 * compare with a strict less-than, so a tie stays with the candidate tried first.
 */
#include "platform/terminal/cells.h"

#include <bit>
#include <cstdlib>
#include <limits>

#include "platform/pc/vga_font.h"

namespace velmox::platform {

namespace {

constexpr std::array<std::uint8_t, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;
constexpr int kGreySteps = 24;

int SquaredDistance(Rgb a, Rgb b) {
  const int red = a.red - b.red;
  const int green = a.green - b.green;
  const int blue = a.blue - b.blue;
  return red * red + green * green + blue * blue;
}

// Ties go to the darker level: 115 is 20 away from both 95 and 135 and gives level 1, which is 95.
int NearestCubeLevel(std::uint8_t component) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(kCubeLevels.size()); ++i) {
    if (std::abs(component - kCubeLevels[i]) < std::abs(component - kCubeLevels[best])) best = i;
  }
  return best;
}

}  // namespace

CellReader::CellReader() {
  for (int code = 0; code < kGlyphCount; ++code) {
    const auto glyph = Glyph(static_cast<std::uint8_t>(code));
    std::uint64_t mask = 0;
    // Row 0 ends up in the highest byte. Read shifts its pixels in by the same order, so the two
    // numbers can be compared directly.
    for (int y = 0; y < kGlyphHeight; ++y) mask = (mask << 8) | glyph[y];
    masks_[code] = mask;
    sorted_[code] = {mask, static_cast<std::uint8_t>(code)};
  }
  std::sort(sorted_.begin(), sorted_.end());
}

PictureCell CellReader::Read(std::span<const std::uint8_t, kPixelCount> pixels, int column,
                             int row) const {
  const std::size_t start = static_cast<std::size_t>(row) * kGlyphHeight * kScreenWidth +
                            static_cast<std::size_t>(column) * kGlyphWidth;
  const std::uint8_t* cell = pixels.data() + start;
  std::uint64_t lit = 0;
  std::uint8_t first_colour = 0;
  bool one_colour = true;
  for (int y = 0; y < kGlyphHeight; ++y) {
    const std::uint8_t* line = cell + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
    for (int x = 0; x < kGlyphWidth; ++x) {
      lit <<= 1;
      if (line[x] == 0) continue;
      lit |= 1;
      if (first_colour == 0) first_colour = line[x];
      one_colour = one_colour && line[x] == first_colour;
    }
  }
  if (lit == 0) return {};
  if (one_colour) {
    // Pairs order by mask and then code, so searching with code 0 lands on the lowest code among
    // glyphs of identical shape.
    const auto match = std::lower_bound(sorted_.begin(), sorted_.end(),
                                        std::pair<std::uint64_t, std::uint8_t>{lit, 0});
    if (match != sorted_.end() && match->first == lit) return {match->second, first_colour};
  }
  std::uint8_t colour = first_colour;
  if (!one_colour) {
    std::array<int, 256> counts{};
    for (int y = 0; y < kGlyphHeight; ++y) {
      for (int x = 0; x < kGlyphWidth; ++x) ++counts[cell[y * kScreenWidth + x]];
    }
    // The background is left out of the count, or it would win in every cell that is mostly unlit.
    // Among equally frequent colours max_element returns the lowest index.
    counts[0] = 0;
    colour =
        static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  }
  int best_code = 0;
  // One more than the 64 bits that can differ, so code 0 is always accepted as the first
  // candidate.
  int best_distance = 65;
  for (int code = 0; code < kGlyphCount; ++code) {
    const int distance = std::popcount(masks_[code] ^ lit);
    if (distance < best_distance) {
      best_distance = distance;
      best_code = code;
    }
  }
  return {static_cast<std::uint8_t>(best_code),
          IsBlank(static_cast<std::uint8_t>(best_code)) ? std::uint8_t{0} : colour};
}

void CellReader::ReadAll(const Vga& vga, PictureCells& cells) const {
  for (int row = 0; row < kCellRows; ++row) {
    for (int column = 0; column < kCellColumns; ++column) {
      cells[row * kCellColumns + column] = Read(vga.pixels(), column, row);
    }
  }
}

Rgb XtermColour(std::uint8_t index) {
  if (index >= kGreyStart) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - kGreyStart));
    return {grey, grey, grey};
  }
  // The 16 themable colours have no fixed value, so their indices are read as 16, the black corner
  // of the cube.
  if (index < kCubeStart) index = kCubeStart;
  const int cube = index - kCubeStart;
  // The offset is a three-digit number in base 6 with red first: 208 gives 192, digits 5, 2, 0,
  // and so 255, 135, 0.
  return {kCubeLevels[cube / 36], kCubeLevels[(cube / 6) % 6], kCubeLevels[cube % 6]};
}

std::uint8_t AnsiColour(Rgb colour) {
  const int brightest = std::max({colour.red, colour.green, colour.blue});
  // Besides giving black its own answer, this keeps the scaling below from dividing by zero.
  if (brightest == 0) return 0;
  constexpr int kFull = 255;
  // Halfway between the PC's normal level (170) and its bright one (255).
  constexpr int kBrightFrom = 213;
  constexpr std::uint8_t kBright = 8;
  // Each component scaled (rounded) so that the brightest is full.
  const auto scaled = [brightest](int component) {
    return (component * kFull + brightest / 2) / brightest;
  };
  const std::array<int, 3> components = {scaled(colour.red), scaled(colour.green),
                                         scaled(colour.blue)};
  std::uint8_t hue = 7;
  int hue_distance = std::numeric_limits<int>::max();
  for (std::uint8_t candidate = 1; candidate <= 7; ++candidate) {
    int distance = 0;
    for (int i = 0; i < 3; ++i) {
      // Bits 0, 1 and 2 of the candidate stand for red, green and blue. With 100, 50, 0 the scaled
      // components are 255, 128, 0; candidate 1 is 16384 away and candidate 3 is 16129 away, so
      // the hue is 3, and 100 is too dark for bright.
      const int corner = (candidate >> i & 1) != 0 ? kFull : 0;
      distance += (components[i] - corner) * (components[i] - corner);
    }
    if (distance < hue_distance) {
      hue_distance = distance;
      hue = candidate;
    }
  }
  return brightest >= kBrightFrom ? static_cast<std::uint8_t>(hue + kBright) : hue;
}

std::uint8_t NearestXtermColour(Rgb colour) {
  // Squared distance is a sum over the components, so choosing the nearest level for each one
  // separately gives the nearest colour of the whole cube.
  const int cube = kCubeStart + 36 * NearestCubeLevel(colour.red) +
                   6 * NearestCubeLevel(colour.green) + NearestCubeLevel(colour.blue);
  int grey = kGreyStart;
  for (int index = kGreyStart + 1; index < kGreyStart + kGreySteps; ++index) {
    if (SquaredDistance(colour, XtermColour(static_cast<std::uint8_t>(index))) <
        SquaredDistance(colour, XtermColour(static_cast<std::uint8_t>(grey)))) {
      grey = index;
    }
  }
  const auto cube_index = static_cast<std::uint8_t>(cube);
  const auto grey_index = static_cast<std::uint8_t>(grey);
  // The ramp wins only when strictly nearer. For 128, 128, 128 the cube offers 135 in each
  // component, a distance of 147, while grey 244 is exactly 128 and is returned.
  return SquaredDistance(colour, XtermColour(grey_index)) <
                 SquaredDistance(colour, XtermColour(cube_index))
             ? grey_index
             : cube_index;
}

ConsolePalette DefaultConsolePalette() {
  // The kernel's default (drivers/tty/vt/vt.c): the CGA's colours.
  constexpr std::uint8_t kLow = 0x55;
  constexpr std::uint8_t kHalf = 0xAA;
  constexpr std::uint8_t kFull = 0xFF;
  // Bit 0 of the index is red, bit 1 green and bit 2 blue. Entry 3 breaks the pattern with its
  // green lowered, which makes it brown instead of dark yellow.
  return {{{0, 0, 0},
           {kHalf, 0, 0},
           {0, kHalf, 0},
           {kHalf, kLow, 0},
           {0, 0, kHalf},
           {kHalf, 0, kHalf},
           {0, kHalf, kHalf},
           {kHalf, kHalf, kHalf},
           {kLow, kLow, kLow},
           {kFull, kLow, kLow},
           {kLow, kFull, kLow},
           {kFull, kFull, kLow},
           {kLow, kLow, kFull},
           {kFull, kLow, kFull},
           {kLow, kFull, kFull},
           {kFull, kFull, kFull}}};
}

// The palette is the caller's and may hold any colours in any order, so every entry has to be
// measured.
std::uint8_t NearestConsoleColour(Rgb colour, const ConsolePalette& palette) {
  std::size_t nearest = 0;
  for (std::size_t index = 1; index < palette.size(); ++index) {
    if (SquaredDistance(colour, palette[index]) < SquaredDistance(colour, palette[nearest])) {
      nearest = index;
    }
  }
  return static_cast<std::uint8_t>(nearest);
}

}  // namespace velmox::platform
