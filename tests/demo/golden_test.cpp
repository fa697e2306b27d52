// The demo's screen compared with pictures kept in tests/golden: the title
// screen, and the screen after 100 and after 1,000 characters.
// VELMOX_UPDATE_GOLDEN=1 writes the pictures anew.
//
// The pictures were written by this program itself, so they prove nothing
// about what is right; they guard against any change of a pixel or a palette
// entry from one version to the next. The evidence that the title and the
// stream of characters are right lies in the cell checks against expectations
// worked out apart from the code, in tests/demo/velmox_module_test.cpp:
// DemoTest.TitleScreenInYellowThenTheFirstTenCharacters (the nine title lines
// in colour 14, the first ten characters and their colours),
// DemoTest.AfterAThousandCharactersRowsScrollAndRowTwentyFiveStaysBlack (the
// scrolled grid after 1,000 characters against a generator of the test's own)
// and DemoTest.RedirectedOutputGetsTheTitleLinesAndThenLinesOfForty (the same
// text as bytes).

#include <gtest/gtest.h>

#include "console/text_screen.h"
#include "support/demo_run_fixture.h"
#include "support/png.h"
#include "support/screen_cells.h"

namespace velmox::demo {
namespace {

using console::TextCursor;
using GoldenTest = velmox::testing::DemoRunTest;
using Picture = velmox::testing::DemoPicture;

TEST_F(GoldenTest, TitleScreen) {
  const Picture title = RunUntil(0);
  ASSERT_FALSE(title.pixels.empty()) << "the title wait never polled";
  EXPECT_EQ(title.cursor, (TextCursor{10, 1}));
  EXPECT_EQ(velmox::testing::RowText(title.pixels, 2), "    V E L M O T R I X O B U S K E P");
  EXPECT_TRUE(velmox::testing::RowIsBlack(title.pixels, 10));
  EXPECT_TRUE(velmox::testing::MatchesGolden("title", title.pixels, title.dac));
}

// The browser's end-to-end test compares its canvas with this picture.
TEST_F(GoldenTest, AfterAHundredCharacters) {
  const Picture screen = RunUntil(100);
  ASSERT_FALSE(screen.pixels.empty()) << "the main loop never printed 100 characters";
  EXPECT_EQ(screen.cursor, (TextCursor{3, 21}));
  EXPECT_TRUE(velmox::testing::MatchesGolden("after_100", screen.pixels, screen.dac));
}

TEST_F(GoldenTest, AfterAThousandCharacters) {
  const Picture screen = RunUntil(1000);
  ASSERT_FALSE(screen.pixels.empty()) << "the main loop never printed 1,000 characters";
  EXPECT_EQ(screen.cursor, (TextCursor{24, 41})) << "24 full rows: 960 and 40 more";
  EXPECT_TRUE(velmox::testing::RowIsBlack(screen.pixels, 25));
  EXPECT_TRUE(velmox::testing::MatchesGolden("after_1000", screen.pixels, screen.dac));
}

}  // namespace
}  // namespace velmox::demo
