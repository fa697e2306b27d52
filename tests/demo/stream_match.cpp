// Not a test of its own: the end-to-end tests run it to learn which moment
// of the stream a screenshot shows. VELMOX_SHOT names a 320 x 200 PNG (the
// picture of a screenshot read at each framebuffer pixel's centre), and
// VELMOX_CHARACTERS a range "first-last"; it prints each count of characters
// in that range after which the demo's framebuffer, through the DAC at 8 bits
// a component, is that picture (exactly, or within VELMOX_TOLERANCE levels of
// each component, for sixel's whole percents), and fails when there is none.
// Without the first two variables it skips.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "support/demo_run_fixture.h"
#include "support/png.h"

namespace velmox::demo {
namespace {

using StreamMatch = velmox::testing::DemoRunTest;

TEST_F(StreamMatch, TheScreenshotIsTheFramebufferAfterSoManyCharacters) {
  const char* shot_path = std::getenv("VELMOX_SHOT");
  const char* range = std::getenv("VELMOX_CHARACTERS");
  if (shot_path == nullptr || range == nullptr) GTEST_SKIP() << "VELMOX_SHOT is not set";
  int first = 0;
  int last = 0;
  const std::string_view text(range);
  const auto [dash, first_error] = std::from_chars(text.data(), text.data() + text.size(), first);
  ASSERT_TRUE(first_error == std::errc() && dash != text.data() + text.size() && *dash == '-')
      << "not first-last: " << range;
  const auto [end, last_error] = std::from_chars(dash + 1, text.data() + text.size(), last);
  ASSERT_TRUE(last_error == std::errc() && end == text.data() + text.size())
      << "not first-last: " << range;
  ASSERT_TRUE(first >= 0 && first <= last && last <= 100'000) << range;
  const char* tolerance_text = std::getenv("VELMOX_TOLERANCE");
  int tolerance = 0;
  if (tolerance_text != nullptr) {
    const std::string_view tolerance_view(tolerance_text);
    const auto [tolerance_end, error] = std::from_chars(
        tolerance_view.data(), tolerance_view.data() + tolerance_view.size(), tolerance);
    ASSERT_TRUE(error == std::errc() &&
                tolerance_end == tolerance_view.data() + tolerance_view.size())
        << "not a number: " << tolerance_text;
  }
  ASSERT_TRUE(tolerance >= 0 && tolerance <= 255) << tolerance_text;
  const auto near = [tolerance](std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift <= 16; shift += 8) {
      const int apart =
          static_cast<int>((a >> shift) & 0xFFU) - static_cast<int>((b >> shift) & 0xFFU);
      if (std::abs(apart) > tolerance) return false;
    }
    return true;
  };
  std::string error;
  const auto shot = velmox::testing::ReadRgbPng(shot_path, error);
  ASSERT_TRUE(shot) << error;
  ASSERT_EQ(shot->width, platform::kScreenWidth);
  ASSERT_EQ(shot->height, platform::kScreenHeight);

  int matches = 0;
  int closest = -1;
  std::size_t fewest = shot->pixels.size() + 1;
  RunThroughRgb(first, last, [&](int count, const velmox::testing::RgbPicture& screen) {
    std::size_t differing = 0;
    for (std::size_t p = 0; p < shot->pixels.size(); ++p) {
      if (!near(screen.pixels[p], shot->pixels[p])) ++differing;
    }
    if (differing < fewest) {
      fewest = differing;
      closest = count;
    }
    if (differing != 0) return;
    ++matches;
    std::cout << count << '\n';
  });
  EXPECT_GT(matches, 0) << "no count of characters in " << range << "; the closest, " << closest
                        << ", differs in " << fewest << " pixels";
}

}  // namespace
}  // namespace velmox::demo
