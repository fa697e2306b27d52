#pragma once

// A terminal that shows pixels, for tests: it takes the bytes a renderer
// writes (cursor moves, clears, kitty graphics commands and sixel images) and
// keeps the pixels the terminal would show, each as 0xRRGGBB. The kitty image
// and its frames (24-bit RGB or 32-bit RGBA) are decoded from base64 and zlib
// and edited, composed (replaced or blended) and placed as the protocol says;
// sixel images are painted at the cursor. A scroll region (DECSTBM) scrolled
// up (SU) moves the screen's lines in it, sixel pixels with them; the lines
// it leaves take the pen's background, but where a sixel image has been they
// show kScrolledIn: what a terminal leaves there varies (xterm and foot show
// what was below the region, mlterm its background), so a renderer must
// paint them.
// Anything it does not understand fails the test.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmox::platform::testing {

// The bytes of standard base64 text, up to its padding; a character outside
// the alphabet fails the test.
std::vector<std::uint8_t> Base64(std::string_view text);

class ImageCanvas {
 public:
  // A pixel the terminal's own default background colour shows.
  static constexpr std::uint32_t kDefaultBackground = 0x123456;
  // A pixel of the lines a scroll left where a sixel image was.
  static constexpr std::uint32_t kScrolledIn = 0xFE01FE;

  ImageCanvas(int columns, int rows, int cell_width, int cell_height);

  void Feed(std::string_view bytes);

  // The pixel at `x`, `y` of the screen, kitty image included.
  std::uint32_t At(int x, int y) const;
  int width() const { return width_; }
  int height() const { return height_; }
  int images_placed() const;

 private:
  struct Frame {
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
  };
  struct Image {
    int width = 0;
    int height = 0;
    std::map<int, Frame> frames;
    bool placed = false;
    int x = 0;
    int y = 0;
    int z = 0;
    int order = 0;  // later placements lie over earlier ones of the same z
  };
  void Csi(std::string_view parameters, char final_byte);
  void Kitty(std::string_view command);
  void Sixel(std::string_view body);
  void ScrollUp(int lines);
  std::uint32_t& Pixel(int x, int y) { return screen_[static_cast<std::size_t>(y) * width_ + x]; }

  int columns_;
  int rows_;
  int cell_width_;
  int cell_height_;
  int width_;
  int height_;
  std::vector<std::uint32_t> screen_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  // The scroll region's lines, first and last.
  int region_top_ = 0;
  int region_bottom_ = 0;
  // The columns of pixels that sixel images covered since the last clear.
  int sixel_left_ = 0;
  int sixel_right_ = 0;
  std::uint32_t background_ = kDefaultBackground;
  // The kitty images by id: their frames, sizes, and where they are placed.
  std::map<int, Image> images_;
  int placements_ = 0;
  std::string pending_keys_;
  std::string pending_payload_;
};

}  // namespace velmox::platform::testing
