/*
 * Turns framebuffer indices and DAC entries into RGB pictures in two ways. The window picture
 * takes its size and place from the window's layout, has the scaler draw it, and copies the rows
 * into a picture that starts out black. The enlarged square uses neither layout nor scaler and
 * looks each colour up itself.
 */
#include "platform/window/window_picture.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/sharp_scaler.h"
#include "platform/window/display.h"

namespace velmox::testing {

namespace {

// Drops the top byte of a scaler pixel, so the picture holds plain 0xRRGGBB values like those
// RgbOf gives.
constexpr std::uint32_t kRgbBits = 0xFFFFFFU;

}  // namespace

RgbPicture WindowPicture(std::span<const std::uint8_t> pixels,
                         std::span<const platform::DacEntry> dac, int width, int height) {
  std::array<std::uint8_t, platform::kPixelCount> screen{};
  std::copy_n(pixels.begin(), std::min(pixels.size(), screen.size()), screen.begin());
  std::array<platform::DacEntry, platform::kDacEntries> colours{};
  std::copy_n(dac.begin(), std::min(dac.size(), colours.size()), colours.begin());

  const platform::PictureLayout layout = platform::LayoutPicture(width, height);
  platform::SharpScaler scaler;
  scaler.SetSize(layout.width, layout.height, layout.prescale_x, layout.prescale_y);
  scaler.Update(screen, colours);

  RgbPicture picture{width, height,
                     std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, 0)};
  for (int y = 0; y < layout.height; ++y) {
    const std::uint32_t* row = scaler.pixel_at(0, y);
    for (int x = 0; x < layout.width; ++x) {
      picture.pixels[static_cast<std::size_t>(layout.y + y) * width + layout.x + x] =
          row[x] & kRgbBits;
    }
  }
  return picture;
}

RgbPicture EnlargedSquare(std::span<const std::uint8_t> pixels,
                          std::span<const platform::DacEntry> dac, int left, int top, int side,
                          int scale) {
  const int size = side * scale;
  RgbPicture picture{size, size, {}};
  picture.pixels.reserve(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Whole division repeats each source pixel: with scale 4, x 0 to 3 read column left and x 4
      // reads left + 1. The square has to lie inside the framebuffer, as nothing here clamps it.
      const std::size_t at =
          static_cast<std::size_t>(top + y / scale) * platform::kScreenWidth + left + x / scale;
      picture.pixels.push_back(RgbOf(dac[pixels[at]]));
    }
  }
  return picture;
}

}  // namespace velmox::testing
