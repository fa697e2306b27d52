#include "platform/terminal/kitty.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "platform/picture_layout.h"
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
      {"the largest picture", 2400, 1800, 2400, 1800},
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

// Every edit is one command whose payload fits one chunk, never a command
// in chunks (kitty 0.26 takes a chunked frame's size for the image's), and
// what the commands draw is the rectangle's pixels exactly: from a cell to
// the whole largest picture, of blocks or of noise that packs to more than
// a chunk even for one row.
TEST(KittyEdit, SendsCommandsOfOneChunkThatDrawTheRectangle) {
  struct Case {
    const char* name;
    int picture_width;  // at the image's top left
    int picture_height;
    PixelRect rect;
    bool noise;
  };
  const std::vector<Case> cases = {
      {"one character's cell", 600, 450, {160, 95, 20, 40}, false},
      {"the whole image", 600, 450, {0, 0, 620, 460}, false},
      {"the largest picture", 2400, 1800, {0, 0, 2400, 1800}, false},
      {"a wide band of noise", 1300, 975, {0, 944, 1303, 38}, true},
      {"one row of noise", 2400, 1800, {0, 900, 2400, 1}, true},
      {"a column of noise", 2400, 1800, {1000, 0, 1, 1800}, true},
      {"one pixel of noise", 2400, 1800, {7, 9, 1, 1}, true},
  };
  constexpr int kCell = 20;
  KittyPacker packer;
  for (const Case& c : cases) {
    Picture picture(c.picture_width, c.picture_height);
    if (c.noise) {
      std::mt19937 random(7);
      for (std::uint32_t& pixel : picture.pixels) pixel = random() | 0xFF000000U;
    }
    const int image_width = std::max(c.picture_width, c.rect.x + c.rect.width);
    const int image_height = std::max(c.picture_height, c.rect.y + c.rect.height);
    const std::vector<const std::uint32_t*> no_rows;
    std::string out;
    AppendKittyImage(packer, PixelView{no_rows, 0, 0}, image_width, image_height, out);
    const std::size_t image_end = out.size();
    AppendKittyEdit(packer, picture.view(), c.rect, out);

    int commands = 0;
    for (std::size_t at = out.find("\x1b_G", image_end); at != std::string::npos;
         at = out.find("\x1b_G", at + 1)) {
      ++commands;
      const std::size_t end = out.find("\x1b\\", at);
      ASSERT_NE(end, std::string::npos) << c.name;
      const std::string command = out.substr(at + 3, end - at - 3);
      const std::size_t semicolon = command.find(';');
      ASSERT_NE(semicolon, std::string::npos) << c.name << ": no pixels in " << command;
      EXPECT_EQ(command.rfind("a=f,i=1,r=1,X=1,", 0), 0U) << c.name << ": " << command;
      EXPECT_EQ(command.find("m="), std::string::npos) << c.name << ": in chunks: " << command;
      EXPECT_LE(command.size() - semicolon - 1, kKittyChunk) << c.name;
    }
    EXPECT_GE(commands, 1) << c.name;
    if (c.noise && c.rect.width * c.rect.height > 1) {
      EXPECT_GE(commands, 2) << c.name;
    }

    testing::ImageCanvas canvas(CellsCovering(image_width, kCell),
                                CellsCovering(image_height, kCell), kCell, kCell);
    canvas.Feed(out);
    const std::vector<std::uint8_t> expected = picture.Rgb(c.rect);
    int wrong = 0;
    for (int y = 0; y < c.rect.height && wrong < 3; ++y) {
      for (int x = 0; x < c.rect.width && wrong < 3; ++x) {
        const std::size_t p = (static_cast<std::size_t>(y) * c.rect.width + x) * 3;
        const std::uint32_t rgb = (std::uint32_t{expected[p]} << 16) |
                                  (std::uint32_t{expected[p + 1]} << 8) | expected[p + 2];
        if (canvas.At(c.rect.x + x, c.rect.y + y) == rgb) continue;
        ++wrong;
        ADD_FAILURE() << c.name << ": pixel " << x << "," << y << " is " << std::hex
                      << canvas.At(c.rect.x + x, c.rect.y + y) << ", not " << rgb;
      }
    }
  }
}

// The test terminal composes frames as the protocol's example does: frame
// r's rectangle at X, Y onto frame c at x, y, the whole image when w and h
// are not given; C=1 replaces, the default blends (an opaque pixel covers,
// a transparent one leaves what was there). The expected pixels are worked
// out by hand from a 2 x 2 image: frame 1 opaque, frame 2 with alpha.
TEST(ImageCanvas, ComposesFramesByReplacingAndBlending) {
  constexpr std::uint32_t kA = 0x102030;
  constexpr std::uint32_t kB = 0x405060;
  constexpr std::uint32_t kC = 0x708090;
  constexpr std::uint32_t kD = 0xA0B0C0;
  constexpr std::uint32_t kRed = 0xFF0000;
  constexpr std::uint32_t kWhite = 0xFFFFFF;
  constexpr std::uint32_t kBlue = 0x0000FF;
  const auto bytes = [](std::initializer_list<std::uint32_t> pixels, bool alpha) {
    std::vector<std::uint8_t> out;
    for (const std::uint32_t pixel : pixels) {
      out.push_back(static_cast<std::uint8_t>(pixel >> 16));
      out.push_back(static_cast<std::uint8_t>(pixel >> 8));
      out.push_back(static_cast<std::uint8_t>(pixel));
      if (alpha) out.push_back(static_cast<std::uint8_t>(pixel >> 24));
    }
    std::string text;
    AppendBase64(out, text);
    return text;
  };
  // Frame 1: A B / C D. Frame 2: red (opaque), green (transparent) / blue
  // (opaque), white (opaque).
  const std::string setup =
      "\x1b_Ga=T,i=1,p=1,C=1,s=2,v=2,f=24,q=2;" + bytes({kA, kB, kC, kD}, false) +
      "\x1b\\\x1b_Ga=f,i=1,s=2,v=2,f=32,q=2;" +
      bytes({0xFF000000U | kRed, 0x0000FF00U, 0xFF000000U | kBlue, 0xFF000000U | kWhite}, true) +
      "\x1b\\";
  struct Case {
    const char* name;
    const char* keys;
    std::array<std::uint32_t, 4> shown;  // frame 1 after, row by row
  };
  const Case cases[] = {
      {"blended whole: the transparent pixel keeps what was there",
       "r=2,c=1",
       {kRed, kB, kBlue, kWhite}},
      {"replaced column onto the other column",
       "r=2,c=1,C=1,X=0,Y=0,w=1,h=2,x=1,y=0",
       {kA, kRed, kC, kBlue}},
      {"blended column from the source's right onto the left",
       "r=2,c=1,X=1,Y=0,w=1,h=2,x=0,y=0",
       {kA, kB, kWhite, kD}},
      {"within one frame, rectangles apart",
       "r=1,c=1,C=1,X=0,Y=0,w=1,h=1,x=1,y=1",
       {kA, kB, kC, kA}},
  };
  for (const Case& c : cases) {
    testing::ImageCanvas canvas(1, 1, 2, 2);
    canvas.Feed(setup + "\x1b_Ga=c,i=1," + c.keys + ",q=2\x1b\\");
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(canvas.At(p % 2, p / 2), c.shown[static_cast<std::size_t>(p)])
          << c.name << ": pixel " << p % 2 << "," << p / 2;
    }
  }
}

}  // namespace
}  // namespace velmox::platform
