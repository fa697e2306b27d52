#include "platform/picture_layout.h"

#include <gtest/gtest.h>

namespace velmox::platform {
namespace {

TEST(PictureLayout, IsTheLargestCentredFourByThreeOrWholeBlocks) {
  struct Case {
    int width, height;
    PictureLayout expected;
  };
  const Case cases[] = {
      {1600, 1200, {0, 0, 1600, 1200, 5, 6, true}},
      {1920, 1200, {160, 0, 1600, 1200, 5, 6, true}},
      {1700, 1300, {50, 50, 1600, 1200, 5, 6, true}},
      {3200, 2400, {0, 0, 3200, 2400, 10, 12, true}},
      {2400, 1800, {0, 0, 2400, 1800, 8, 9, false}},  // whole blocks would be far smaller
      {1280, 960, {0, 0, 1280, 960, 4, 5, false}},
      {960, 720, {0, 0, 960, 720, 3, 4, false}},
      {1920, 1080, {240, 0, 1440, 1080, 5, 6, false}},
      {800, 800, {0, 100, 800, 600, 3, 3, false}},
      {320, 240, {0, 0, 320, 240, 1, 2, false}},
      {0, 0, {0, 0, 1, 1, 1, 1, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LayoutPicture(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

// Asked for character rows of whole cells, the layout takes the tallest such
// picture within the one it gives otherwise where that is at least two
// thirds as tall (worked out by hand: a character row is 25th of the height).
TEST(PictureLayout, PutsCharacterRowsOnWholeCellsWhereThatKeepsTwoThirdsOfTheHeight) {
  struct Case {
    const char* what;
    PictureRoom room;
    PictureLayout expected;
  };
  const auto cells = [](int width, int height, int cell_width, int cell_height) {
    return PictureRoom{.width = width,
                       .height = height,
                       .cell_width = cell_width,
                       .cell_height = cell_height,
                       .whole_character_rows = true,
                       .rows_on_cells = true};
  };
  const Case cases[] = {
      // 100 x 39 cells of 6 x 13: 450 high otherwise, 325 (one line a row)
      // is 72 %; 433 wide, centred on 73 of the 100 columns and 25 of 39 lines.
      {"xterm 100 x 40", cells(600, 507, 6, 13), {78, 91, 433, 325, 2, 2, false, true}},
      // 240 x 66 cells of 8 x 16: 1050 otherwise, 800 (two lines a row) is 76 %.
      {"xterm 240 x 67", cells(1920, 1056, 8, 16), {424, 128, 1067, 800, 4, 4, false, true}},
      // Whole blocks of 1200 are three lines of 16 a row already.
      {"whole blocks on cells", cells(1600, 1200, 8, 16), {0, 0, 1600, 1200, 5, 6, true, true}},
      // 750 (one line of 30 a row) is less than two thirds of 1200.
      {"too small a share", cells(2000, 1200, 10, 30), {200, 0, 1600, 1200, 5, 6, true, false}},
      // 24 lines of 16 cannot hold 25 rows: 375 as without.
      {"fewer than 25 lines", cells(640, 384, 8, 16), {64, 0, 500, 375, 2, 2, false, false}},
      // 23 lines of 20: a row of one line would be 500, more than the 450 there is.
      {"lines taller than a row", cells(800, 460, 10, 20), {100, 0, 600, 450, 2, 3, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LayoutPicture(c.room), c.expected) << c.what;
    PictureRoom without = c.room;
    without.rows_on_cells = false;
    const PictureLayout plain = LayoutPicture(without);
    if (!c.expected.rows_on_cells || plain.height == c.expected.height) continue;
    // Never less than two thirds of the height without.
    EXPECT_GE(c.expected.height * 3, plain.height * 2) << c.what;
  }
}

}  // namespace
}  // namespace velmox::platform
