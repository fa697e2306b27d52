/*
 * Checks how a 320x200 picture becomes 40 by 25 character cells, and how its colours are mapped
 * for terminals of differing colour depth. The cell tests draw glyphs through a `Vga`, or build a
 * framebuffer by hand, and compare what `CellReader` finds with the code and colour put in. The
 * colour tests start from 6-bit DAC levels or 8-bit `Rgb` values and check the xterm palette, the
 * console's sixteen colours and the ANSI hues. Expected values come from fixed tables or from an
 * exhaustive search in the test itself.
 */
#include "platform/terminal/cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/pc/vga_font.h"

namespace velmox::platform {
namespace {

bool SameGlyph(int a, int b) {
  const auto ga = Glyph(static_cast<std::uint8_t>(a));
  const auto gb = Glyph(static_cast<std::uint8_t>(b));
  return std::equal(ga.begin(), ga.end(), gb.begin());
}

class CellReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { vga.SetMode(kGraphicsMode320x200); }

  // The cursor takes row before column, while `CellReader::Read` takes column before row; swapping
  // them would look at another cell.
  void Put(std::uint8_t code, std::uint8_t colour, std::uint8_t row, std::uint8_t column) {
    vga.SetCursor(0, {row, column});
    vga.WriteCharAttr(code, colour, 0, 1);
  }

  // A framebuffer with the glyph of `code` in `colour` at the top left cell.
  static std::vector<std::uint8_t> Pixels(std::uint8_t code, std::uint8_t colour) {
    std::vector<std::uint8_t> pixels(kPixelCount, 0);
    const auto glyph = Glyph(code);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Bit 7 is the leftmost pixel: a row byte of 0x81 lights x 0 and x 7. Unlit pixels keep
        // the 0 they were filled with.
        if (((glyph[y] << x) & 0x80) != 0) pixels[y * kScreenWidth + x] = colour;
      }
    }
    return pixels;
  }

  static PictureCell ReadTopLeft(const CellReader& reader, const std::vector<std::uint8_t>& p) {
    // The span has a fixed extent, so the vector must hold exactly `kPixelCount` bytes.
    return reader.Read(std::span<const std::uint8_t, kPixelCount>(p.data(), kPixelCount), 0, 0);
  }

  Vga vga;
  CellReader reader;
};

TEST_F(CellReaderTest, EveryGlyphReadsBackAsTheLowestCodeWithItsShape) {
  for (int code = 0; code < 256; ++code) {
    // Each code gets a cell of its own: 83 goes to row 2, column 3, and 255, the last, to row 6,
    // column 15.
    Put(static_cast<std::uint8_t>(code), 9, static_cast<std::uint8_t>(code / 40 % 25),
        static_cast<std::uint8_t>(code % 40));
    const PictureCell cell = reader.Read(vga.pixels(), code % 40, code / 40 % 25);
    int lowest = code;
    // The search runs downwards and keeps overwriting, so the last match is the lowest code. Codes
    // that share a shape cannot be told apart from pixels, so one must stand for them all.
    for (int other = code - 1; other >= 0; --other) {
      if (SameGlyph(other, code)) lowest = other;
    }
    SCOPED_TRACE(code);
    if (reader.IsBlank(static_cast<std::uint8_t>(code))) {
      EXPECT_EQ(cell, (PictureCell{0, 0})) << "a blank is code 0 in colour 0";
    } else {
      EXPECT_EQ(cell, (PictureCell{static_cast<std::uint8_t>(lowest), 9}));
    }
  }
}

TEST_F(CellReaderTest, BlankGlyphsAreTheEmptyOnes) {
  for (const std::uint8_t code : {0x00, 0x20, 0xFF}) EXPECT_TRUE(reader.IsBlank(code)) << int{code};
  EXPECT_FALSE(reader.IsBlank('A'));
  EXPECT_FALSE(reader.IsBlank(0xDB));
}

TEST_F(CellReaderTest, AScrollFillIsAFullBlockInTheFillColour) {
  Put('A', 14, 24, 0);
  // The whole screen moves up one row, so the 'A' of row 24 is read at row 23 with its colour
  // kept. The row uncovered holds solid colour 4, which must not be taken for a blank.
  vga.ScrollUp(1, 4, 0, 0, 24, 39);
  EXPECT_EQ(reader.Read(vga.pixels(), 0, 23), (PictureCell{'A', 14}));
  EXPECT_EQ(reader.Read(vga.pixels(), 5, 24), (PictureCell{0xDB, 4}));
}

TEST_F(CellReaderTest, AShapeNoGlyphHasShowsTheNearestGlyph) {
  auto pixels = Pixels('A', 3);
  pixels[7 * kScreenWidth + 7] = 3;  // one stray pixel in the corner
  EXPECT_EQ(ReadTopLeft(reader, pixels), (PictureCell{'A', 3}));
  // Drawing in colour 0 leaves every pixel 0, so this is simply an empty framebuffer.
  pixels = Pixels('A', 0);
  pixels[0] = 5;  // a single pixel is nearer to a blank than to any glyph
  EXPECT_EQ(ReadTopLeft(reader, pixels).colour, 0);
}

TEST_F(CellReaderTest, ACellOfTwoColoursShowsItsShapeInTheCommonerColour) {
  auto pixels = Pixels('H', 3);
  pixels[0] = 7;  // the top left pixel of H is lit: now in another colour
  // The test depends on the font: were this pixel unlit in H, the 7 would add to the shape instead
  // of recolouring part of it.
  ASSERT_NE(Glyph('H')[0] & 0x80, 0);
  EXPECT_EQ(ReadTopLeft(reader, pixels), (PictureCell{'H', 3}));
}

TEST_F(CellReaderTest, ReadsAllCellsInRowOrder) {
  // Opposite corners show the order: the index is row * 40 + column, giving 39 here and 960 for
  // the 'y'. Stored by columns of 25, index 39 would be column 1, row 14.
  Put('x', 1, 0, 39);
  Put('y', 2, 24, 0);
  PictureCells cells;
  reader.ReadAll(vga, cells);
  EXPECT_EQ(cells[39], (PictureCell{'x', 1}));
  EXPECT_EQ(cells[std::size_t{24} * 40], (PictureCell{'y', 2}));
  EXPECT_EQ(cells[1], (PictureCell{0, 0}));
}

TEST(EightBitComponent, RepeatsTheTopBitsBelow) {
  struct Pair {
    std::uint8_t six;
    std::uint8_t eight;
  };
  // The eight bits are the six shifted up by two, with the top two repeated below: 42 gives 168 +
  // 2 = 170, and 63 gives 252 + 3 = 255, so full intensity stays full.
  for (const Pair p :
       {Pair{0, 0}, Pair{1, 4}, Pair{16, 65}, Pair{32, 130}, Pair{42, 170}, Pair{63, 255}}) {
    EXPECT_EQ(EightBitComponent(p.six), p.eight) << int{p.six};
  }
  EXPECT_EQ(EightBitColour(DacEntry{63, 63, 0}), (Rgb{255, 255, 0}));
}

TEST(XtermColour, PaletteIsTheCubeAndTheGreyRamp) {
  EXPECT_EQ(XtermColour(16), (Rgb{0, 0, 0}));
  EXPECT_EQ(XtermColour(196), (Rgb{255, 0, 0}));
  EXPECT_EQ(XtermColour(226), (Rgb{255, 255, 0}));
  EXPECT_EQ(XtermColour(231), (Rgb{255, 255, 255}));
  // Cube indexes are 16 + 36r + 6g + b over the levels 0, 95, 135, 175, 215 and 255: 67 - 16 = 51
  // = 36 + 12 + 3, so steps 1, 2 and 3. From 232 the greys rise by 10 from 8.
  EXPECT_EQ(XtermColour(67), (Rgb{95, 135, 175}));
  EXPECT_EQ(XtermColour(232), (Rgb{8, 8, 8}));
  EXPECT_EQ(XtermColour(255), (Rgb{238, 238, 238}));
}

// Squared distance keeps the order of true distance without a root; at most 3 * 255 * 255 =
// 195075, well within an int.
int Distance(Rgb a, Rgb b) {
  const int r = a.red - b.red;
  const int g = a.green - b.green;
  const int bl = a.blue - b.blue;
  return r * r + g * g + bl * bl;
}

TEST(XtermColour, NearestIsAsNearAsAnyOfTheFixedColours) {
  // Steps of 3 still reach both ends, 0 and 63, with 22 levels per component.
  for (int r = 0; r < 64; r += 3) {
    for (int g = 0; g < 64; g += 3) {
      for (int b = 0; b < 64; b += 3) {
        const Rgb colour =
            EightBitColour(DacEntry{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                    static_cast<std::uint8_t>(b)});
        int best = std::numeric_limits<int>::max();
        // The search starts at 16 because terminals let users change the first sixteen colours.
        for (int i = 16; i < 256; ++i) {
          best = std::min(best, Distance(colour, XtermColour(static_cast<std::uint8_t>(i))));
        }
        const std::uint8_t nearest = NearestXtermColour(colour);
        ASSERT_GE(nearest, 16);
        // Distances are compared, not indexes, so either of two equally near colours passes.
        ASSERT_EQ(Distance(colour, XtermColour(nearest)), best) << r << "," << g << "," << b;
      }
    }
  }
  // 227 is {255, 255, 95}, only 10 away in blue.
  EXPECT_EQ(NearestXtermColour(Rgb{255, 255, 85}), 227);
  EXPECT_EQ(NearestXtermColour(Rgb{0, 0, 0}), 16);
}

TEST(ConsoleColours, TheNearestOfTheConsolesSixteen) {
  // The Linux console's default palette, as its kernel sets it.
  const ConsolePalette linux_default = DefaultConsolePalette();
  EXPECT_EQ(linux_default[3], (Rgb{0xAA, 0x55, 0x00})) << "brown, not dark yellow";
  EXPECT_EQ(linux_default[11], (Rgb{0xFF, 0xFF, 0x55}));
  struct Case {
    Rgb colour;
    std::uint8_t index;
  };
  const std::array<Case, 9> cases = {{
      {{0, 0, 0}, 0},
      {{255, 255, 85}, 11},  // the title's yellow is the bright yellow itself
      {{255, 255, 255}, 15},
      {{170, 170, 170}, 7},
      {{100, 100, 100}, 8},  // nearer the dark grey (85) than the grey (170)
      {{0, 0, 170}, 4},      // blue is 4 in the SGR order, not 1
      {{190, 30, 20}, 1},    // a dark red
      {{240, 120, 100}, 9},  // a light red
      {{180, 100, 0}, 3},    // an orange: the brown
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(NearestConsoleColour(c.colour, linux_default), c.index)
        << int{c.colour.red} << "," << int{c.colour.green} << "," << int{c.colour.blue};
  }
  // Another palette is taken as the console has it.
  ConsolePalette changed = linux_default;
  // Entry 11 still holds this same yellow, so two entries match exactly and the lower index must
  // win.
  changed[5] = Rgb{255, 255, 85};
  EXPECT_EQ(NearestConsoleColour(Rgb{255, 255, 85}, changed), 5) << "the first of those as near";
}

TEST(AnsiColour, ThePcColoursAndDarkOnesShowInTheirHue) {
  struct Case {
    Rgb colour;
    std::uint8_t ansi;
  };
  // A component counts by its share of the strongest, not by a fixed level: 85 counts beside 170
  // in brown (3), but not beside 255 in light red (9 = 8 + 1). The bright step lies at (170 + 255)
  // / 2 = 212.5, hence 212 and 213 on either side.
  const Case cases[] = {
      // The sixteen colours of the PC's text modes, by their 8-bit levels.
      {{0, 0, 0}, 0},
      {{0, 0, 170}, 4},
      {{0, 170, 0}, 2},
      {{0, 170, 170}, 6},
      {{170, 0, 0}, 1},
      {{170, 0, 170}, 5},
      {{170, 85, 0}, 3},
      {{170, 170, 170}, 7},
      {{85, 85, 85}, 7},
      {{85, 85, 255}, 12},
      {{85, 255, 85}, 10},
      {{85, 255, 255}, 14},
      {{255, 85, 85}, 9},
      {{255, 85, 255}, 13},
      {{255, 255, 85}, 11},
      {{255, 255, 255}, 15},
      // Dark ones: in their hue, never black; a dark grey is grey.
      {{0, 0, 20}, 4},
      {{65, 0, 0}, 1},
      {{20, 20, 20}, 7},
      {{45, 45, 65}, 7},
      {{4, 0, 0}, 1},
      {{0, 65, 65}, 6},
      {{65, 40, 0}, 3},
      // Bright from halfway between the normal level and the bright one.
      {{212, 0, 0}, 1},
      {{213, 0, 0}, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiColour(c.colour), c.ansi)
        << int{c.colour.red} << "," << int{c.colour.green} << "," << int{c.colour.blue};
  }
}

// Covers all 262144 colours the DAC can give. Dark greys go to 7 rather than 8, so a faint shape
// does not vanish into black.
TEST(AnsiColour, OnlyBlackIsBlackAndNothingIsBrightBlack) {
  for (int r = 0; r < 64; ++r) {
    for (int g = 0; g < 64; ++g) {
      for (int b = 0; b < 64; ++b) {
        const Rgb colour =
            EightBitColour(DacEntry{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                    static_cast<std::uint8_t>(b)});
        const std::uint8_t ansi = AnsiColour(colour);
        ASSERT_LT(ansi, 16);
        ASSERT_NE(ansi, 8) << r << "," << g << "," << b;
        // Holds both ways: black must give 0, and even a single component at DAC level 1, which is
        // 4 in eight bits, must not.
        ASSERT_EQ(ansi == 0, r == 0 && g == 0 && b == 0) << r << "," << g << "," << b;
      }
    }
  }
}

}  // namespace
}  // namespace velmox::platform
