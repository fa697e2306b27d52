// The pictures that people see before they build anything, compared with what
// the demo draws today: in docs/ the title and the stream after 1,000
// characters as a 640 x 480 window shows them, the first seconds of the stream
// as an animated GIF, and in share/icons the desktop
// icon, the title's "V" enlarged, which the window shows as its own. VELMOX_UPDATE_GOLDEN=1 writes
// them anew (scripts/docs-pictures does, and adds the terminal's picture).
//
// Like the goldens of golden_test.cpp, these were written by the program
// itself: they keep the published pictures in step with the code, and the
// evidence that the screen is right lies in velmox_module_test.cpp.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/window/icon.h"
#include "platform/window/window_picture.h"
#include "support/demo_run_fixture.h"
#include "support/gif.h"
#include "support/png.h"
#include "support/screen_cells.h"

namespace velmox::testing {
namespace {

namespace fs = std::filesystem;

// The window at twice the framebuffer's width, in the 4:3 shape.
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;

// The icon (platform/window/icon.h) at every size the desktop is given.
constexpr std::array kIconSizes = {16, 32, 48, 64, 128, 256};

const fs::path kDocs = fs::path(VELMOX_SOURCE_DIR) / "docs";
const fs::path kIcons = fs::path(VELMOX_SOURCE_DIR) / "share" / "icons" / "hicolor";

using ReadmePictures = DemoRunTest;

TEST_F(ReadmePictures, TitleInTheWindowAndAsTheIcons) {
  const DemoPicture title = RunUntil(0);
  ASSERT_FALSE(title.pixels.empty()) << "the title wait never polled";
  const GoldenMode mode = GoldenModeFromEnvironment();
  EXPECT_TRUE(MatchesRgbGoldenIn(
      kDocs, "title", WindowPicture(title.pixels, title.dac, kWindowWidth, kWindowHeight), mode));

  ASSERT_TRUE(CellShows(title.pixels, 2, 5, 'V', 14)) << "the icon's letter has moved";
  ASSERT_EQ(title.dac.size(), platform::kDacEntries);
  const std::span<const platform::DacEntry, platform::kDacEntries> dac(title.dac.data(),
                                                                       platform::kDacEntries);
  for (const int size : kIconSizes) {
    const int scale = size / platform::kIconSide;
    // The window's icon and the desktop's are the title's own pixels.
    const platform::IconPicture icon = platform::VelmoxIcon(dac, scale);
    EXPECT_EQ(icon.pixels, EnlargedSquare(title.pixels, title.dac, platform::kIconLeft,
                                          platform::kIconTop, platform::kIconSide, scale)
                               .pixels);
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_TRUE(MatchesRgbGoldenIn(kIcons / folder / "apps", "velmox",
                                   RgbPicture{icon.side, icon.side, icon.pixels}, mode));
  }
}

TEST_F(ReadmePictures, StreamAfterAThousandCharactersInTheWindow) {
  const DemoPicture screen = RunUntil(1000);
  ASSERT_FALSE(screen.pixels.empty()) << "the main loop never printed 1,000 characters";
  EXPECT_TRUE(MatchesRgbGoldenIn(
      kDocs, "after_1000", WindowPicture(screen.pixels, screen.dac, kWindowWidth, kWindowHeight),
      GoldenModeFromEnvironment()));
}

// The title for two seconds, then the first six seconds of the stream, one
// character a tenth of a second, at twice the framebuffer's size; the
// README shows it in the 4:3 shape.
constexpr int kTitleHundredths = 200;
constexpr int kAnimatedCharacters = 60;
constexpr int kCharacterHundredths = 10;
constexpr int kAnimationScale = 2;

std::vector<std::uint8_t> Enlarged(const std::vector<std::uint8_t>& pixels) {
  constexpr int kWidth = platform::kScreenWidth * kAnimationScale;
  constexpr int kHeight = platform::kScreenHeight * kAnimationScale;
  std::vector<std::uint8_t> enlarged(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      enlarged[static_cast<std::size_t>(y) * kWidth + x] =
          pixels[static_cast<std::size_t>(y / kAnimationScale) * platform::kScreenWidth +
                 x / kAnimationScale];
    }
  }
  return enlarged;
}

TEST_F(ReadmePictures, TheFirstSecondsOfTheStreamAsAnAnimation) {
  std::vector<std::vector<std::uint8_t>> screens;
  std::vector<int> hundredths;
  std::vector<platform::DacEntry> dac;
  RunThrough(kAnimatedCharacters, [&](const DemoPicture& picture) {
    screens.push_back(Enlarged(picture.pixels));
    hundredths.push_back(screens.size() == 1 ? kTitleHundredths : kCharacterHundredths);
    dac = picture.dac;
  });
  ASSERT_EQ(screens.size(), static_cast<std::size_t>(kAnimatedCharacters) + 1);
  constexpr int kWidth = platform::kScreenWidth * kAnimationScale;
  constexpr int kHeight = platform::kScreenHeight * kAnimationScale;
  const std::vector<std::uint8_t> animation =
      EncodeGif(kWidth, kHeight, dac, FramesOfScreens(kWidth, kHeight, screens, hundredths));
  EXPECT_TRUE(MatchesFileIn(kDocs, "stream.gif", animation, GoldenModeFromEnvironment()));
}

}  // namespace
}  // namespace velmox::testing
