/*
 * Computes the colour table during compilation from three small tables and hands out a reference
 * to the one constant result. Entries 0..15 are copied, 16..31 repeat one grey level in all three
 * components, and 32..247 come from blocks of 24 hues. The order within each source table fixes
 * the entry numbers.
 */
#include "console/palette.h"

#include <cstdint>

namespace velmox::console {

namespace {

using platform::DacEntry;
using Palette = std::array<DacEntry, platform::kDacEntries>;

// Bits 0, 1 and 2 of the index add 42 to blue, green and red, and bit 3 adds 21 to all three.
// Entry 6 breaks the pattern, with green at 21 instead of 42.
constexpr std::array<DacEntry, 16> kStandardColours = {{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

constexpr std::array<std::uint8_t, 16> kGreyRamp = {0,  5,  8,  11, 14, 17, 20, 24,
                                                    28, 32, 36, 40, 45, 50, 56, 63};

// The five levels lo < a < b < c < hi of each hue block, from entry 32 on.
struct Levels {
  std::uint8_t lo, a, b, c, hi;
};
// Three groups with hi at 63, 28 and 16; within each, lo rises towards hi, so the hues grow paler.
constexpr std::array<Levels, 9> kHueBlocks = {{
    {0, 16, 31, 47, 63},
    {31, 39, 47, 55, 63},
    {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},
    {14, 17, 21, 24, 28},
    {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},
    {8, 10, 12, 14, 16},
    {11, 12, 13, 15, 16},
}};

constexpr std::size_t kFirstHueEntry = 32;
constexpr std::size_t kHuesPerBlock = 24;

// One turn about the colour wheel, starting at blue: 24 entries.
constexpr void AddHueBlock(Palette& palette, std::size_t first, const Levels& l) {
  // Neighbours differ by one level in one component, and the last entry leads back to the first.
  const std::array<DacEntry, kHuesPerBlock> wheel = {{
      {l.lo, l.lo, l.hi}, {l.a, l.lo, l.hi}, {l.b, l.lo, l.hi}, {l.c, l.lo, l.hi},
      {l.hi, l.lo, l.hi}, {l.hi, l.lo, l.c}, {l.hi, l.lo, l.b}, {l.hi, l.lo, l.a},
      {l.hi, l.lo, l.lo}, {l.hi, l.a, l.lo}, {l.hi, l.b, l.lo}, {l.hi, l.c, l.lo},
      {l.hi, l.hi, l.lo}, {l.c, l.hi, l.lo}, {l.b, l.hi, l.lo}, {l.a, l.hi, l.lo},
      {l.lo, l.hi, l.lo}, {l.lo, l.hi, l.a}, {l.lo, l.hi, l.b}, {l.lo, l.hi, l.c},
      {l.lo, l.hi, l.hi}, {l.lo, l.c, l.hi}, {l.lo, l.b, l.hi}, {l.lo, l.a, l.hi},
  }};
  for (std::size_t i = 0; i < wheel.size(); ++i) palette[first + i] = wheel[i];
}

constexpr Palette BuildDefaultPalette() {
  Palette palette{};  // entries 248..255 stay black
  for (std::size_t i = 0; i < kStandardColours.size(); ++i) palette[i] = kStandardColours[i];
  for (std::size_t i = 0; i < kGreyRamp.size(); ++i) {
    palette[16 + i] = DacEntry{kGreyRamp[i], kGreyRamp[i], kGreyRamp[i]};
  }
  for (std::size_t block = 0; block < kHueBlocks.size(); ++block) {
    // Block 3 starts at 32 + 3 * 24 = 104, and block 8 ends at 247.
    AddHueBlock(palette, kFirstHueEntry + block * kHuesPerBlock, kHueBlocks[block]);
  }
  return palette;
}

constexpr Palette kDefaultPalette = BuildDefaultPalette();

}  // namespace

const Palette& DefaultPalette() { return kDefaultPalette; }

}  // namespace velmox::console
