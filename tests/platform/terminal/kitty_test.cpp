#include "platform/terminal/kitty.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/image_canvas.h"

namespace velmox::platform {
namespace {

// A picture of `width` x `height` at the top left of an image: blocks of
// one colour on black, as characters are, and noise where no block is.
struct Picture {
  Picture(int picture_width, int picture_height) : width(picture_width), height(picture_height) {
    std::mt19937 random(static_cast<unsigned>(width * 7919 + height));
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int py = 0; py < height; ++py) {
      for (int px = 0; px < width; ++px) {
        const int block = (px / 15) * 131 + (py / 18) * 17;
        std::uint32_t pixel = 0;
        if (block % 5 == 0) {
          pixel = random() & 0xFFFFFFU;
        } else if (block % 3 == 0 && ((px ^ py) & 4) != 0) {
          pixel = static_cast<std::uint32_t>(block) * 0x9E3779U & 0xFFFFFFU;
        }
        pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(px)] = pixel | 0xFF000000U;
      }
    }
    for (int py = 0; py < height; ++py) {
      rows.push_back(pixels.data() + static_cast<std::ptrdiff_t>(py) * width);
    }
  }
  PixelView view() const { return PixelView{rows, width, height}; }

  // The RGB bytes the rectangle shows: the picture's, black around it.
  std::vector<std::uint8_t> Rgb(PixelRect rect) const {
    std::vector<std::uint8_t> rgb;
    for (int iy = rect.y; iy < rect.y + rect.height; ++iy) {
      for (int ix = rect.x; ix < rect.x + rect.width; ++ix) {
        const int px = ix;
        const int py = iy;
        std::uint32_t pixel = 0;
        if (px >= 0 && py >= 0 && px < width && py < height) {
          pixel = pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(px)];
        }
        rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
        rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
        rgb.push_back(static_cast<std::uint8_t>(pixel));
      }
    }
    return rgb;
  }

  int width;
  int height;
  std::vector<std::uint32_t> pixels;
  std::vector<const std::uint32_t*> rows;
};

// What one packer packs, one rectangle after another, inflates to the
// rectangle's pixels exactly, from one pixel to the largest picture.
TEST(KittyPacker, PacksPixelsThatInflateToTheSame) {
  struct Case {
    const char* name;
    int width;  // the picture's, at the image's top left
    int height;
    PixelRect rect;
  };
  const std::vector<Case> cases = {
      {"one character's cell", 600, 450, {160, 95, 20, 40}},
      {"a bottom row", 600, 450, {0, 437, 620, 23}},
      {"the whole image", 600, 450, {0, 0, 620, 460}},
      {"one pixel", 600, 450, {300, 200, 1, 1}},
      {"only the black around", 600, 450, {600, 0, 20, 460}},
      {"across the edge", 1300, 975, {1290, 960, 13, 22}},
      {"a wide row", 1300, 975, {0, 944, 1303, 38}},
      {"the largest picture", 2400, 1800, {0, 0, 2400, 1800}},
      {"a cell again", 600, 450, {160, 95, 20, 40}},
  };
  KittyPacker packer;
  for (const Case& c : cases) {
    const Picture picture(c.width, c.height);
    const std::vector<std::uint8_t> expected = picture.Rgb(c.rect);
    const std::vector<std::uint8_t> packed = testing::Base64(packer.Pack(picture.view(), c.rect));
    std::vector<std::uint8_t> rgb(expected.size() + 1);
    uLongf size = rgb.size();
    ASSERT_EQ(uncompress(rgb.data(), &size, packed.data(), packed.size()), Z_OK) << c.name;
    rgb.resize(size);
    EXPECT_TRUE(rgb == expected) << c.name << ": " << size << " bytes, not " << expected.size();
  }
}

}  // namespace
}  // namespace velmox::platform
