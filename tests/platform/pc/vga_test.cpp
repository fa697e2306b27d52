#include "platform/pc/vga.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/vga_font.h"

namespace velmox::platform {
namespace {

std::uint8_t PixelAt(const Vga& vga, int x, int y) { return vga.pixels()[y * kScreenWidth + x]; }

class VgaTest : public ::testing::Test {
 protected:
  void SetUp() override { vga.SetMode(kGraphicsMode320x200); }
  Vga vga;
};

TEST(VgaPowerOn, StartsInTextModeWithoutAnswerToTheQuery) {
  Vga vga;
  EXPECT_EQ(vga.mode(), kTextMode80x25);
  EXPECT_EQ(vga.columns(), 80);
  EXPECT_EQ(vga.rows(), 25);
  EXPECT_FALSE(vga.QueryFunctionality().answered);
  vga.SetDisplayAttached(true);
  EXPECT_TRUE(vga.QueryFunctionality().answered);
  EXPECT_TRUE(vga.QueryFunctionality().mode13_supported);
}

TEST_F(VgaTest, ModeSwitchClearsPixelsUnlessBitSevenIsSet) {
  vga.SetCursor(0, {3, 5});
  vga.WriteCharAttr(0xDB, 9, 0, 1);
  vga.SetMode(kGraphicsMode320x200 | 0x80);
  EXPECT_EQ(PixelAt(vga, 40, 24), 9);
  EXPECT_EQ(vga.cursor(0), (CursorPosition{0, 0}));
  vga.SetMode(kGraphicsMode320x200);
  EXPECT_EQ(PixelAt(vga, 40, 24), 0);
  EXPECT_EQ(vga.columns(), 40);
}

TEST_F(VgaTest, CharacterWritesCountOncePerCallThatDraws) {
  const std::uint64_t before = vga.character_writes();
  vga.SetCursor(0, {24, 0});
  vga.WriteCharAttr(' ', 0, 0, 40);
  vga.SetCursor(0, {0, 0});
  vga.WriteCharAttr('A', 14, 0, 1);
  EXPECT_EQ(vga.character_writes(), before + 2);
  vga.SetCursor(0, {0, 40});
  vga.WriteCharAttr('A', 14, 0, 1);  // past the last column: nothing drawn
  vga.SetMode(kTextMode80x25);
  vga.WriteCharAttr('A', 14, 0, 1);  // a text mode keeps no pixels
  EXPECT_EQ(vga.character_writes(), before + 2);
}

TEST_F(VgaTest, CharacterOverwritesTheWholeCellFromTheFont) {
  vga.SetCursor(0, {24, 39});
  vga.WriteCharAttr(0xDB, 200, 0, 1);  // full block
  vga.WriteCharAttr('A', 77, 0, 1);
  const auto glyph = Glyph('A');
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool on = ((glyph[y] << x) & 0x80) != 0;
      EXPECT_EQ(PixelAt(vga, 312 + x, 192 + y), on ? 77 : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(vga.cursor(0), (CursorPosition{24, 39})) << "the cursor does not move";
}

TEST_F(VgaTest, CountCopiesStopAtTheEndOfTheRow) {
  vga.SetCursor(0, {0, 38});
  vga.WriteCharAttr(0xDB, 5, 0, 5);
  EXPECT_EQ(PixelAt(vga, 304, 0), 5);
  EXPECT_EQ(PixelAt(vga, 319, 7), 5);
  EXPECT_EQ(PixelAt(vga, 0, 8), 0) << "no copy spills onto the next row";
}

TEST_F(VgaTest, ScrollMovesRowsUpAndFillsTheLastRow) {
  for (std::uint8_t row = 0; row < 25; ++row) {
    vga.SetCursor(0, {row, 0});
    vga.WriteCharAttr(0xDB, static_cast<std::uint8_t>(row + 1), 0, 40);
  }
  vga.ScrollUp(1, 0, 0, 0, 23, 39);
  EXPECT_EQ(PixelAt(vga, 0, 0), 2);
  EXPECT_EQ(PixelAt(vga, 319, 183), 24);
  EXPECT_EQ(PixelAt(vga, 0, 184), 0);
  EXPECT_EQ(PixelAt(vga, 319, 191), 0);
  EXPECT_EQ(PixelAt(vga, 0, 192), 25) << "row 25 is outside the window";
  vga.ScrollUp(0, 3, 0, 0, 23, 39);
  EXPECT_EQ(PixelAt(vga, 100, 100), 3);
  EXPECT_EQ(PixelAt(vga, 100, 195), 25);
}

TEST_F(VgaTest, DacKeepsSixBitsAndVersionGrowsWithEveryChange) {
  const auto before = vga.version();
  const DacEntry entries[] = {{63, 64, 255}};
  vga.LoadDac(255, entries);
  EXPECT_EQ(vga.dac()[255], (DacEntry{63, 0, 63}));
  EXPECT_GT(vga.version(), before);
}

// The cells that each service marks as changed, and only those: a display
// that reads back only marked cells must never miss a changed pixel.
TEST_F(VgaTest, MarksExactlyTheCellsThatAServiceWrote) {
  struct Case {
    const char* what;
    void (*service)(Vga&);
    int top, left, bottom, right;  // cells expected changed, inclusive; top > bottom: none
  };
  const Case cases[] = {
      {"one character",
       [](Vga& v) {
         v.SetCursor(0, {2, 7});
         v.WriteCharAttr('A', 4, 0, 1);
       },
       2, 7, 2, 7},
      {"three copies",
       [](Vga& v) {
         v.SetCursor(0, {0, 38});
         v.WriteCharAttr('A', 4, 0, 3);
       },
       0, 38, 0, 39},
      {"a scroll of rows 1 to 24", [](Vga& v) { v.ScrollUp(1, 0, 0, 0, 23, 39); }, 0, 0, 23, 39},
      {"a clear of a window past the screen", [](Vga& v) { v.ScrollUp(0, 0, 24, 0, 30, 79); }, 24,
       0, 24, 39},
      {"a mode switch", [](Vga& v) { v.SetMode(kGraphicsMode320x200); }, 0, 0, 24, 39},
      {"a mode switch that keeps memory", [](Vga& v) { v.SetMode(0x93); }, 1, 0, 0, 0},
      {"the DAC",
       [](Vga& v) {
         const DacEntry e[] = {{1, 2, 3}};
         v.LoadDac(0, e);
       },
       1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t seen = vga.version();
    c.service(vga);
    for (int row = 0; row < kCellRows; ++row) {
      for (int column = 0; column < kCellColumns; ++column) {
        const bool inside =
            row >= c.top && row <= c.bottom && column >= c.left && column <= c.right;
        EXPECT_EQ(vga.cell_version(row, column) > seen, inside) << "cell " << row << "," << column;
      }
      const bool row_inside = row >= c.top && row <= c.bottom && c.left <= c.right;
      EXPECT_EQ(vga.row_version(row) > seen, row_inside) << "row " << row;
    }
    EXPECT_EQ(vga.dac_version() > seen, std::string(c.what) == "the DAC");
  }
}

// A scroll is reported with its rows and count, and what the cells held
// keeps the version at which it was drawn: a display that moves what it
// showed need redraw only the cells drawn since, and the rows that came in.
TEST_F(VgaTest, ReportsScrollsAndMovesWhatTheCellsHeldWithThem) {
  vga.SetCursor(0, {10, 3});
  vga.WriteCharAttr('A', 4, 0, 1);
  const std::uint64_t shown = vga.version();
  vga.SetCursor(0, {23, 5});
  vga.WriteCharAttr('B', 4, 0, 1);  // drawn after the display looked: moves up with the scroll
  vga.ScrollUp(2, 0, 0, 0, 23, 39);
  const std::uint64_t scrolled = vga.version();
  vga.ScrollUp(0, 0, 0, 0, 23, 39);   // a clear moves nothing
  vga.ScrollUp(1, 0, 24, 0, 24, 39);  // a window of one row: nothing moves either
  const ScrollsAfter after = vga.ScrollsSince(shown);
  ASSERT_TRUE(after.complete);
  const std::vector<TextScroll> scrolls(after.begin(), after.end());
  EXPECT_EQ(scrolls, (std::vector<TextScroll>{{scrolled, 0, 0, 23, 39, 2}}));
  EXPECT_TRUE(vga.ScrollsSince(scrolled).empty());
  // What it holds is its own: iterating the list a call returned is safe.
  std::vector<TextScroll> iterated;
  for (const TextScroll& scroll : vga.ScrollsSince(shown)) iterated.push_back(scroll);
  EXPECT_EQ(iterated, scrolls);

  Vga fresh;
  fresh.SetMode(kGraphicsMode320x200);
  fresh.SetCursor(0, {10, 3});
  fresh.WriteCharAttr('A', 4, 0, 1);
  const std::uint64_t seen = fresh.version();
  fresh.SetCursor(0, {23, 5});
  fresh.WriteCharAttr('B', 4, 0, 1);
  fresh.ScrollUp(2, 0, 0, 0, 23, 39);
  for (int row = 0; row < kCellRows; ++row) {
    for (int column = 0; column < kCellColumns; ++column) {
      // 'B' is now at row 21; rows 22 and 23 came in; the rest (the 'A'
      // now at row 8 among them) was there when the display looked.
      const bool newer = (row == 21 && column == 5) || row == 22 || row == 23;
      EXPECT_EQ(fresh.content_version(row, column) > seen, newer) << row << "," << column;
    }
  }
}

TEST_F(VgaTest, ScrollsBeyondThoseKeptAreNotReported) {
  const std::uint64_t shown = vga.version();
  for (int i = 0; i < Vga::kScrollsKept; ++i) vga.ScrollUp(1, 0, 0, 0, 23, 39);
  ASSERT_TRUE(vga.ScrollsSince(shown).complete);
  EXPECT_EQ(vga.ScrollsSince(shown).size(), static_cast<std::size_t>(Vga::kScrollsKept));
  vga.ScrollUp(1, 0, 0, 0, 23, 39);
  EXPECT_FALSE(vga.ScrollsSince(shown).complete) << "the first scroll is forgotten";
  EXPECT_TRUE(vga.ScrollsSince(shown).empty());
  EXPECT_EQ(vga.ScrollsSince(vga.version() - 1).size(), 1U);
}

}  // namespace
}  // namespace velmox::platform
