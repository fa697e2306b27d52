#include "platform/terminal/sixel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace velmox::platform {
namespace {

using Dac = std::array<DacEntry, kDacEntries>;

// The image the slow way, straight from the format: the header, a register
// for each colour the rectangle uses, then band after band of six rows, and
// in each band one line per colour present, from colour 0 up, where every
// column is a sixel of the rows that colour sets; lines separated by '$'
// (back to the left), bands by '-' (down six rows). A line leaves out its
// empty sixels at the end and sends four or more equal ones as "!count".
std::string ReferenceSixel(const std::vector<std::uint8_t>& indices, int pitch, PixelRect rect,
                           const Dac& dac) {
  const auto at = [&](int x, int y) {
    return indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch) +
                   static_cast<std::size_t>(x)];
  };
  std::string out = "\x1bP9;1;0q\"1;1;";
  out += std::to_string(rect.width);
  out += ';';
  out += std::to_string(rect.height);
  const auto percent = [&out](std::uint8_t six_bit) {
    out += ';';
    out += std::to_string(std::lround(six_bit * 100.0 / 63.0));
  };
  std::vector<bool> used(kDacEntries, false);
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) used[at(x, y)] = true;
  }
  for (int colour = 0; colour < kDacEntries; ++colour) {
    if (!used[static_cast<std::size_t>(colour)]) continue;
    const DacEntry& entry = dac[static_cast<std::size_t>(colour)];
    out += '#';
    out += std::to_string(colour);
    out += ";2";
    percent(entry.red);
    percent(entry.green);
    percent(entry.blue);
  }
  for (int top = 0; top < rect.height; top += 6) {
    if (top > 0) out += '-';
    // Each colour's line: per column, the rows of the band that it sets, up
    // to the last column where it sets any.
    std::vector<std::vector<int>> lines(kDacEntries,
                                        std::vector<int>(static_cast<std::size_t>(rect.width)));
    std::vector<std::size_t> line_ends(kDacEntries, 0);
    for (int bit = 0; bit < 6 && top + bit < rect.height; ++bit) {
      for (int x = 0; x < rect.width; ++x) {
        const std::uint8_t colour = at(rect.x + x, rect.y + top + bit);
        lines[colour][static_cast<std::size_t>(x)] |= 1 << bit;
        line_ends[colour] = std::max(line_ends[colour], static_cast<std::size_t>(x) + 1);
      }
    }
    bool first_line = true;
    for (int colour = 0; colour < kDacEntries; ++colour) {
      std::vector<int>& sixels = lines[static_cast<std::size_t>(colour)];
      sixels.resize(line_ends[static_cast<std::size_t>(colour)]);
      if (sixels.empty()) continue;
      if (!first_line) out += '$';
      first_line = false;
      out += '#';
      out += std::to_string(colour);
      for (std::size_t i = 0; i < sixels.size();) {
        std::size_t same = 1;
        while (i + same < sixels.size() && sixels[i + same] == sixels[i]) ++same;
        const char sixel = static_cast<char>('?' + sixels[i]);
        if (same >= 4) {
          out += '!';
          out += std::to_string(same);
          out += sixel;
        } else {
          out.append(same, sixel);
        }
        i += same;
      }
    }
  }
  out += "\x1b\\";
  return out;
}

// Worked out by hand: 5 x 7 pixels, colour 3 everywhere in the first six
// rows but the top right pixel, which is colour 9; the seventh row 9 9 3 3 3.
TEST(SixelImage, SendsEachBandAsOneLinePerColour) {
  Dac dac{};
  dac[3] = DacEntry{0, 21, 42};
  dac[9] = DacEntry{63, 0, 63};
  std::vector<std::uint8_t> indices(std::size_t{5} * 7, 3);
  indices[4] = 9;
  indices[30] = 9;
  indices[31] = 9;
  std::string out;
  AppendSixelImage(IndexView{indices.data(), 5}, PixelRect{0, 0, 5, 7}, dac, out);
  EXPECT_EQ(out,
            "\x1bP9;1;0q\"1;1;5;7#3;2;0;33;67#9;2;100;0;100"
            "#3!4~}$#9!4?@-#3??@@@$#9@@\x1b\\");
  EXPECT_EQ(ReferenceSixel(indices, 5, PixelRect{0, 0, 5, 7}, dac), out);
}

// The encoder sends exactly what the format's plain reading gives, for
// images of every shape: any number of colours in a band and in a column,
// runs either side of four, rectangles within a wider and taller image.
TEST(SixelImage, IsTheFormatsPlainReadingForEveryKindOfImage) {
  using Pattern = std::function<std::uint8_t(int x, int y, std::mt19937& random)>;
  const Pattern random_indices = [](int, int, std::mt19937& random) {
    return static_cast<std::uint8_t>(random() & 0xFF);
  };
  const Pattern one_colour = [](int, int, std::mt19937&) { return std::uint8_t{200}; };
  const Pattern all_colours = [](int x, int y, std::mt19937&) {
    return static_cast<std::uint8_t>(x * 6 + y * 37);
  };
  const Pattern few_colours = [](int, int, std::mt19937& random) {
    return static_cast<std::uint8_t>(random() % 3 == 0 ? 255 : 0);
  };
  // Runs of 1 to 6 equal sixels, and colours missing from whole stretches.
  const Pattern runs = [](int x, int y, std::mt19937&) {
    const int stretch = x / (1 + (y / 6) % 6);
    return static_cast<std::uint8_t>(stretch % 4 == 3 ? 17 + y % 2 : 40 + stretch % 3);
  };
  const Pattern character_cells = [](int x, int y, std::mt19937&) {
    return static_cast<std::uint8_t>(((x / 8) * 31 + (y / 8) * 7) % 5 == 0 ? (x ^ y) % 3 + 1 : 0);
  };
  struct Case {
    const char* name;
    int pitch;
    int rows;
    PixelRect rect;
    Pattern pattern;
  };
  const std::vector<Case> cases = {
      {"random", 600, 450, {0, 0, 600, 450}, random_indices},
      {"random, odd sizes", 37, 13, {0, 0, 37, 13}, random_indices},
      {"one pixel", 1, 1, {0, 0, 1, 1}, random_indices},
      {"one column", 1, 17, {0, 0, 1, 17}, random_indices},
      {"two columns, five rows", 2, 5, {0, 0, 2, 5}, random_indices},
      {"one row", 101, 1, {0, 0, 101, 1}, random_indices},
      {"one colour", 43, 19, {0, 0, 43, 19}, one_colour},
      {"one colour, one column", 1, 7, {0, 0, 1, 7}, one_colour},
      {"every colour in each band", 256, 24, {0, 0, 256, 24}, all_colours},
      {"every colour, odd sizes", 255, 23, {0, 0, 255, 23}, all_colours},
      {"two colours", 97, 31, {0, 0, 97, 31}, few_colours},
      {"runs", 211, 42, {0, 0, 211, 42}, runs},
      {"runs, within", 211, 42, {5, 3, 199, 35}, runs},
      {"random, within", 120, 60, {13, 7, 61, 29}, random_indices},
      {"one column within", 120, 60, {119, 59, 1, 1}, random_indices},
      {"cells, within", 600, 460, {150, 180, 30, 40}, character_cells},
      {"cells", 600, 460, {0, 0, 600, 460}, character_cells},
  };
  std::mt19937 random(20261221);
  for (const Case& c : cases) {
    Dac dac{};
    for (DacEntry& entry : dac) {
      entry = DacEntry{static_cast<std::uint8_t>(random() % 64),
                       static_cast<std::uint8_t>(random() % 64),
                       static_cast<std::uint8_t>(random() % 64)};
    }
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(c.pitch) *
                                      static_cast<std::size_t>(c.rows));
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < c.pitch; ++x) {
        indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.pitch) +
                static_cast<std::size_t>(x)] = c.pattern(x, y, random);
      }
    }
    std::string out = "before";
    AppendSixelImage(IndexView{indices.data(), c.pitch}, c.rect, dac, out);
    std::string expected = "before";
    expected += ReferenceSixel(indices, c.pitch, c.rect, dac);
    EXPECT_EQ(out, expected) << c.name;
  }
}

TEST(SixelImage, AnEmptyRectangleSendsNothing) {
  const Dac dac{};
  const std::array<std::uint8_t, 4> indices = {1, 2, 3, 4};
  std::string out = "kept";
  AppendSixelImage(IndexView{indices.data(), 2}, PixelRect{1, 1, 0, 1}, dac, out);
  AppendSixelImage(IndexView{indices.data(), 2}, PixelRect{0, 0, 2, 0}, dac, out);
  EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace velmox::platform
