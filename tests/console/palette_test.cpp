// The VGA default 256-colour palette that the mode switch loads.

#include "console/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace velmox::console {
namespace {

using platform::DacEntry;

// The palette built here from its description, step by step: a level that
// rises, stays or falls on each of the six legs of one turn about the colour
// wheel from blue (blue to magenta, to red, to yellow, to green, to cyan, and
// back towards blue), four entries a leg.
std::vector<DacEntry> PaletteFromItsRules() {
  std::vector<DacEntry> palette = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
  };
  for (const std::uint8_t grey : {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63}) {
    palette.push_back({grey, grey, grey});
  }
  const std::array<std::array<std::uint8_t, 5>, 9> blocks = {{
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
  for (const auto& level : blocks) {
    const std::uint8_t lo = level[0];
    const std::uint8_t hi = level[4];
    for (int step = 0; step < 4; ++step) {
      const std::uint8_t up = level[static_cast<std::size_t>(step)];
      palette.push_back({up, lo, hi});  // red rises
    }
    for (int step = 0; step < 4; ++step) {
      const std::uint8_t down = level[static_cast<std::size_t>(4 - step)];
      palette.push_back({hi, lo, down});  // blue falls
    }
    for (int step = 0; step < 4; ++step) {
      const std::uint8_t up = level[static_cast<std::size_t>(step)];
      palette.push_back({hi, up, lo});  // green rises
    }
    for (int step = 0; step < 4; ++step) {
      const std::uint8_t down = level[static_cast<std::size_t>(4 - step)];
      palette.push_back({down, hi, lo});  // red falls
    }
    for (int step = 0; step < 4; ++step) {
      const std::uint8_t up = level[static_cast<std::size_t>(step)];
      palette.push_back({lo, hi, up});  // blue rises
    }
    for (int step = 0; step < 4; ++step) {
      const std::uint8_t down = level[static_cast<std::size_t>(4 - step)];
      palette.push_back({lo, down, hi});  // green falls
    }
  }
  palette.resize(256, DacEntry{0, 0, 0});
  return palette;
}

std::string Show(const DacEntry& entry) {
  std::ostringstream text;
  text << "(" << int{entry.red} << ", " << int{entry.green} << ", " << int{entry.blue} << ")";
  return text.str();
}

TEST(DefaultPalette, EveryEntryFollowsTheBuildingRules) {
  const std::vector<DacEntry> expected = PaletteFromItsRules();
  ASSERT_EQ(expected.size(), 256U);
  const auto& palette = DefaultPalette();
  for (std::size_t entry = 0; entry < expected.size(); ++entry) {
    EXPECT_EQ(palette[entry], expected[entry])
        << "entry " << entry << " is " << Show(palette[entry]) << ", should be "
        << Show(expected[entry]);
  }
}

// Entries worth naming, written out by hand.
struct Spot {
  int entry;
  DacEntry colour;
};

TEST(DefaultPalette, SpotEntries) {
  const Spot spots[] = {
      {0, {0, 0, 0}},      {1, {0, 0, 42}},     {6, {42, 21, 0}},    {7, {42, 42, 42}},
      {8, {21, 21, 21}},   {14, {63, 63, 21}},  {15, {63, 63, 63}},  {16, {0, 0, 0}},
      {23, {24, 24, 24}},  {31, {63, 63, 63}},  {32, {0, 0, 63}},    {36, {63, 0, 63}},
      {40, {63, 0, 0}},    {44, {63, 63, 0}},   {48, {0, 63, 0}},    {52, {0, 63, 63}},
      {55, {0, 16, 63}},   {56, {31, 31, 63}},  {80, {45, 45, 63}},  {104, {0, 0, 28}},
      {128, {14, 14, 28}}, {152, {20, 20, 28}}, {176, {0, 0, 16}},   {200, {8, 8, 16}},
      {210, {16, 12, 8}},  {224, {11, 11, 16}}, {247, {11, 12, 16}}, {248, {0, 0, 0}},
      {255, {0, 0, 0}},
  };
  const auto& palette = DefaultPalette();
  for (const Spot& spot : spots) {
    EXPECT_EQ(palette[static_cast<std::size_t>(spot.entry)], spot.colour)
        << "entry " << spot.entry << " is " << Show(palette[static_cast<std::size_t>(spot.entry)]);
  }
}

TEST(DefaultPalette, LastEightEntriesAreBlackAndNoComponentPassesSixBits) {
  const auto& palette = DefaultPalette();
  for (std::size_t entry = 248; entry < 256; ++entry) {
    EXPECT_EQ(palette[entry], (DacEntry{0, 0, 0})) << entry;
  }
  for (const DacEntry& entry : palette) {
    EXPECT_LE(entry.red, 63);
    EXPECT_LE(entry.green, 63);
    EXPECT_LE(entry.blue, 63);
  }
}

}  // namespace
}  // namespace velmox::console
