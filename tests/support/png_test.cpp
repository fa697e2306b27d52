// Palette and RGB PNG files and the golden comparisons, in a directory of
// their own.

#include "support/png.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmox::testing {
namespace {

namespace fs = std::filesystem;
using platform::DacEntry;

// A 320 x 200 picture with every index and a palette with every 6-bit value.
struct Screen {
  std::vector<std::uint8_t> pixels;
  std::vector<DacEntry> dac;
};

// Neighbouring pixels differ by 7, which is odd, so any 256 in a row hold every index. Adding i /
// 320 starts each row 193 above the last (mod 256); without it the step would be 192 and the rows
// would repeat every four.
Screen PatternedScreen() {
  Screen screen;
  for (int i = 0; i < platform::kPixelCount; ++i) {
    screen.pixels.push_back(static_cast<std::uint8_t>(i * 7 + i / 320));
  }
  // Entries 64 apart are identical, since both i % 64 and i * 5 % 64 repeat there, so the palette
  // holds duplicate colours under different indices.
  for (int i = 0; i < platform::kDacEntries; ++i) {
    screen.dac.push_back(DacEntry{static_cast<std::uint8_t>(i % 64),
                                  static_cast<std::uint8_t>((i * 5) % 64),
                                  static_cast<std::uint8_t>(63 - i % 64)});
  }
  return screen;
}

class PngTest : public ::testing::Test {
 protected:
  PngTest() {
    // GoogleTest builds a new fixture for each test, with the current test already set, so the
    // name is available here. Process id and test name together keep tests running in parallel out
    // of each other's files.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    directory =
        fs::temp_directory_path() / ("velmox_png_" + std::to_string(getpid()) + "_" + test->name());
    // Process ids are reused, so a directory left by a run that died may still be here; a missing
    // one is no error.
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  // Runs after a failed ASSERT too, because that only returns from the test body.
  ~PngTest() override { fs::remove_all(directory); }

  fs::path directory;
};

TEST(PngComponents, SixBitsWidenAndNarrowBackExactly) {
  for (int v = 0; v < 64; ++v) {
    const std::uint8_t wide = WidenComponent(static_cast<std::uint8_t>(v));
    EXPECT_EQ(NarrowComponent(wide), v);
    // The top six bits must be the original value, so widening may only fill the low two. Plain
    // shifting would pass here but give 252 for 63, which the check for 255 below rejects.
    EXPECT_EQ(wide >> 2, v);
  }
  EXPECT_EQ(WidenComponent(0), 0);
  EXPECT_EQ(WidenComponent(63), 255);
  EXPECT_EQ(WidenComponent(21), 85);
  EXPECT_EQ(WidenComponent(42), 170);
}

TEST_F(PngTest, PictureReadBackIsThePictureWritten) {
  const Screen screen = PatternedScreen();
  const IndexedPicture written = PictureOfScreen(screen.pixels, screen.dac);
  std::string error;
  ASSERT_TRUE(WritePalettePng(directory / "p.png", written, error)) << error;
  const auto read = ReadPalettePng(directory / "p.png", error);
  ASSERT_TRUE(read.has_value()) << error;
  EXPECT_EQ(read->width, 320);
  EXPECT_EQ(read->height, 200);
  EXPECT_TRUE(read->pixels == written.pixels);
  // The palette is compared in 6-bit components, so the values have to survive the trip through
  // the file unchanged.
  EXPECT_EQ(read->palette, written.palette);
}

TEST_F(PngTest, ReadingSomethingElseFailsWithAReason) {
  std::string error;
  EXPECT_FALSE(ReadPalettePng(directory / "missing.png", error).has_value());
  EXPECT_NE(error.find("missing.png"), std::string::npos) << error;
  {
    std::FILE* file = std::fopen((directory / "junk.png").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not a picture at all", file);
    // Closing flushes the text, so the read below finds it on disk.
    std::fclose(file);
  }
  EXPECT_FALSE(ReadPalettePng(directory / "junk.png", error).has_value());
  EXPECT_FALSE(error.empty());
}

TEST_F(PngTest, GoldenIsWrittenInUpdateModeAndThenMatches) {
  const Screen screen = PatternedScreen();
  EXPECT_TRUE(MatchesGoldenIn(directory, "g", screen.pixels, screen.dac, GoldenMode::kUpdate));
  EXPECT_TRUE(fs::exists(directory / "g.png"));
  EXPECT_TRUE(MatchesGoldenIn(directory, "g", screen.pixels, screen.dac, GoldenMode::kCompare));
  EXPECT_FALSE(fs::exists(directory / "g.actual.png"));
}

TEST_F(PngTest, MismatchWritesTheActualPictureBesideTheGoldenAndSaysWhere) {
  const Screen golden = PatternedScreen();
  ASSERT_TRUE(MatchesGoldenIn(directory, "g", golden.pixels, golden.dac, GoldenMode::kUpdate));
  Screen changed = golden;
  // Row 7, column 5. Flipping all bits changes the index whatever it was, here from 106 to 149.
  changed.pixels[static_cast<std::size_t>(7 * 320 + 5)] ^= 0xFF;
  // Green goes from 40 to 41, the smallest possible change, and must still be reported.
  changed.dac[200].green ^= 1;

  const ::testing::AssertionResult result =
      MatchesGoldenIn(directory, "g", changed.pixels, changed.dac, GoldenMode::kCompare);
  EXPECT_FALSE(result);
  const std::string message = result.message();
  // The message gives x before y, the reverse of the order in the index computed above.
  EXPECT_NE(message.find("pixel (5, 7)"), std::string::npos) << message;
  EXPECT_NE(message.find("palette entry 200"), std::string::npos) << message;
  EXPECT_NE(message.find("g.actual.png"), std::string::npos) << message;

  std::string error;
  const auto actual = ReadPalettePng(directory / "g.actual.png", error);
  ASSERT_TRUE(actual.has_value()) << error;
  EXPECT_TRUE(actual->pixels == changed.pixels);
  EXPECT_EQ(actual->palette, changed.dac);
  const auto kept = ReadPalettePng(directory / "g.png", error);
  ASSERT_TRUE(kept.has_value()) << error;
  EXPECT_TRUE(kept->pixels == golden.pixels) << "the golden itself is left alone";

  // The picture left by the mismatch is still there, so this match has something to remove.
  EXPECT_TRUE(MatchesGoldenIn(directory, "g", golden.pixels, golden.dac, GoldenMode::kCompare));
  EXPECT_FALSE(fs::exists(directory / "g.actual.png")) << "a match removes the stale picture";
}

TEST_F(PngTest, MissingGoldenFailsAndWritesTheActualPicture) {
  const Screen screen = PatternedScreen();
  const ::testing::AssertionResult result =
      MatchesGoldenIn(directory, "none", screen.pixels, screen.dac, GoldenMode::kCompare);
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("VELMOX_UPDATE_GOLDEN=1"), std::string::npos);
  EXPECT_TRUE(fs::exists(directory / "none.actual.png"));
  // Comparing must not create the golden, or a second run would pass against unreviewed output.
  EXPECT_FALSE(fs::exists(directory / "none.png"));
}

TEST_F(PngTest, RgbPictureRoundTripsAndAMismatchNamesThePixelInColour) {
  RgbPicture picture{7, 5, {}};
  // The 35 colours are all different, from 0 up to 0xEE4246, and the top byte stays zero.
  for (std::uint32_t i = 0; i < 35; ++i) picture.pixels.push_back(i * 0x0701F3U & 0xFFFFFFU);
  std::string error;
  ASSERT_TRUE(WriteRgbPng(directory / "rgb.png", picture, error)) << error;
  const auto read = ReadRgbPng(directory / "rgb.png", error);
  ASSERT_TRUE(read.has_value()) << error;
  EXPECT_EQ(read->width, 7);
  EXPECT_EQ(read->height, 5);
  EXPECT_EQ(read->pixels, picture.pixels);

  ASSERT_TRUE(MatchesRgbGoldenIn(directory, "w", picture, GoldenMode::kUpdate));
  EXPECT_TRUE(MatchesRgbGoldenIn(directory, "w", picture, GoldenMode::kCompare));
  RgbPicture changed = picture;
  // Pixel 17 was 0x772123. The new colour has three different components, so a message with
  // channels swapped would not match.
  changed.pixels[2 * 7 + 3] = 0xFF8000;
  const ::testing::AssertionResult result =
      MatchesRgbGoldenIn(directory, "w", changed, GoldenMode::kCompare);
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("pixel (3, 2) is #ff8000"), std::string::npos)
      << result.message();
  EXPECT_TRUE(fs::exists(directory / "w.actual.png"));
  // Its 30 pixels agree with its own 6 x 5 size, so the difference in width is what sets it apart
  // in shape from the 7 x 5 golden.
  const RgbPicture smaller{6, 5, std::vector<std::uint32_t>(30, 0)};
  EXPECT_FALSE(MatchesRgbGoldenIn(directory, "w", smaller, GoldenMode::kCompare));
}

}  // namespace
}  // namespace velmox::testing
