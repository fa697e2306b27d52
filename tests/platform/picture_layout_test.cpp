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

}  // namespace
}  // namespace velmox::platform
