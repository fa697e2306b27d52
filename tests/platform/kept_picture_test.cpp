/*
 * Checks how the framebuffer and DAC become picture pixels and 8-bit colours, and how
 * ScreenChanges finds what differs between looks. The conversions are compared with values worked
 * out by hand. The change test is one long sequence on a single object: each look compares with
 * what earlier looks kept, so its steps depend on their order.
 */
#include "platform/kept_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace velmox::platform {
namespace {

std::array<std::uint8_t, kPixelCount> Blank() { return {}; }

// Rows follow one another, so At(319, 199) is 199 x 320 + 319 = 63999, the last pixel.
std::size_t At(int x, int y) {
  return static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x);
}

TEST(KeptPicture, EachPixelIsAFiveBySixBlockAtFourByThree) {
  auto pixels = Blank();
  pixels[At(10, 20)] = 7;
  pixels[At(11, 20)] = 9;
  pixels[At(10, 21)] = 3;
  EXPECT_EQ(WholePicture(PictureSize::kFourByThree), (PixelRect{0, 0, 1600, 1200}));
  EXPECT_EQ(WholePicture(PictureSize::kFramebuffer), (PixelRect{0, 0, 320, 200}));
  // x and width are multiplied by 5, y and height by 6: 10 becomes 50 and 20 becomes 120.
  EXPECT_EQ(Scaled({10, 20, 2, 2}, PictureSize::kFourByThree), (PixelRect{50, 120, 10, 12}));

  // Written out by hand: two rows of blocks, 7 then 9, and 3 then 0.
  std::vector<std::uint8_t> expected;
  for (int row = 0; row < 6; ++row) {
    for (const std::uint8_t index : {7, 7, 7, 7, 7, 9, 9, 9, 9, 9}) expected.push_back(index);
  }
  for (int row = 0; row < 6; ++row) {
    for (const std::uint8_t index : {3, 3, 3, 3, 3, 0, 0, 0, 0, 0}) expected.push_back(index);
  }
  // The pixel at 11, 21 was never set, hence the 0 blocks at the lower right.
  EXPECT_EQ(IndicesOf(pixels, {10, 20, 2, 2}, PictureSize::kFourByThree), expected);
  EXPECT_EQ(IndicesOf(pixels, {10, 20, 2, 2}, PictureSize::kFramebuffer),
            (std::vector<std::uint8_t>{7, 9, 3, 0}));
  EXPECT_EQ(
      IndicesOf(pixels, {0, 0, kScreenWidth, kScreenHeight}, PictureSize::kFourByThree).size(),
      std::size_t{1600} * 1200);
}

TEST(KeptPicture, ThePaletteIsTheDacInEightBits) {
  std::array<DacEntry, kDacEntries> dac{};
  dac[1] = {63, 0, 21};
  dac[255] = {42, 1, 62};
  const KeptPalette palette = PaletteOf(dac);
  EXPECT_EQ(palette[0], (PaletteColour{0, 0, 0}));
  EXPECT_EQ(palette[1], (PaletteColour{255, 0, 85}));
  // The top two bits are repeated at the bottom, so 63 reaches a full 255; 1 gives 4 | 0 = 4, and
  // 62 gives 248 | 3 = 251.
  EXPECT_EQ(palette[255], (PaletteColour{170, 4, 251}));
}

TEST(KeptPicture, ChangesAreTheRectangleAroundWhatDiffers) {
  ScreenChanges changes;
  auto pixels = Blank();
  std::array<DacEntry, kDacEntries> dac{};
  using Change = ScreenChanges::Change;
  // Captures by reference, so each look sees the pixels and DAC as the test has just changed them.
  const auto look = [&] { return changes.Look(pixels, dac); };
  const auto expect = [&](const char* what, std::optional<Change> expected) {
    const auto got = look();
    ASSERT_EQ(got.has_value(), expected.has_value()) << what;
    if (!got) return;
    EXPECT_EQ(got->rect, expected->rect) << what;
    EXPECT_EQ(got->palette_changed, expected->palette_changed) << what;
  };
  // A first look reports the whole screen even though it is blank, and does not count as a palette
  // change.
  expect("the first look: everything", Change{{0, 0, 320, 200}, false});
  expect("nothing changed", std::nullopt);
  pixels[At(5, 7)] = 1;
  expect("one pixel", Change{{5, 7, 1, 1}, false});
  pixels[At(300, 2)] = 4;
  pixels[At(40, 150)] = 4;
  // Both ends are included: x 40 to 300 is 261 columns, y 2 to 150 is 149 rows.
  expect("two pixels far apart", Change{{40, 2, 261, 149}, false});
  pixels[At(319, 199)] = 9;
  expect("the last pixel", Change{{319, 199, 1, 1}, false});
  pixels[At(0, 0)] = 9;
  pixels[At(319, 0)] = 9;
  expect("a whole row's ends", Change{{0, 0, 320, 1}, false});
  // Rows said to be as they were are not looked at, nor kept.
  pixels[At(7, 100)] = 2;
  // Row 100 lies outside the rows given, so its change goes unreported. The kept copy of that row
  // stays old, which lets the next full look find it.
  EXPECT_FALSE(changes.Look(pixels, dac, 0, 8).has_value());
  expect("the row looked at at last", Change{{7, 100, 1, 1}, false});
  pixels[At(8, 16)] = 2;
  EXPECT_EQ(changes.Look(pixels, dac, 16, 24)->rect, (PixelRect{8, 16, 1, 1}));
  dac[3] = {1, 2, 3};
  // No pixel differs here, but new colours can alter any of them, so the rectangle is the whole
  // screen.
  expect("the palette: everything", Change{{0, 0, 320, 200}, true});
  EXPECT_EQ(changes.dac()[3], (DacEntry{1, 2, 3}));
  // Set several looks ago: the kept picture holds earlier changes as well as the latest.
  EXPECT_EQ(changes.pixels()[At(319, 199)], 9);
}

}  // namespace
}  // namespace velmox::platform
