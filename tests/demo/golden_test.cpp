// The demo's screen compared with pictures kept in tests/golden: the title
// screen, and the screen after 100 and after 1,000 characters.
// VELMOX_UPDATE_GOLDEN=1 writes the pictures anew.

#include <gtest/gtest.h>

#include <vector>

#include "console/text_screen.h"
#include "demo/velmox_module.h"
#include "support/png.h"
#include "support/program_fixture.h"
#include "support/screen_cells.h"

namespace velmox::demo {
namespace {

using console::TextCursor;
using platform::DacEntry;
using platform::KeyEntry;

constexpr KeyEntry kKeyA{'a', 0x1E};
// Far more services than any of these runs needs: a run that gets there is
// ended with a key instead of running on.
constexpr int kMostServices = 1'000'000;

struct Picture {
  std::vector<std::uint8_t> pixels;
  std::vector<DacEntry> dac;
  TextCursor cursor;
};

Picture PictureOf(const platform::Vga& vga) {
  return {{vga.pixels().begin(), vga.pixels().end()},
          {vga.dac().begin(), vga.dac().end()},
          console::Screen().cursor};
}

class GoldenTest : public velmox::testing::ProgramTest {
 protected:
  // Presses a key at the title wait's first poll, then counts the characters
  // of the main loop (each one moves the cursor on between two polls) and
  // takes the picture and presses a key once `characters` have been printed.
  // With `characters` 0 the picture is the title screen.
  Picture RunUntil(int characters) {
    Picture picture;
    bool title_seen = false;
    int printed = 0;
    int services = 0;
    TextCursor last;
    display.on_service = [&](const platform::Vga& vga, platform::Keyboard& keyboard) {
      if (++services == kMostServices) keyboard.Push(kKeyA);
      if (!vga.is_graphics()) return;
      if (!title_seen) {
        title_seen = true;
        if (characters == 0) picture = PictureOf(vga);
        keyboard.Push(kKeyA);
        if (characters == 0) keyboard.Push(kKeyA);
        last = TextCursor{1, 1};  // where the clear puts it
        return;
      }
      if (console::Screen().cursor != last) ++printed;
      last = console::Screen().cursor;
      if (characters > 0 && printed == characters && picture.pixels.empty()) {
        picture = PictureOf(vga);
        keyboard.Push(kKeyA);
      }
    };
    EXPECT_EQ(Run(RunVelmoxModule), 0);
    EXPECT_LT(services, kMostServices) << "the run was ended by force";
    EXPECT_EQ(printed, characters);
    return picture;
  }
};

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
