#pragma once

// DEC sixel images of the picture: each pixel one of the 256 DAC colours,
// which are the image's colour registers (register n is DAC entry n, in whole
// percents, as the protocol takes them). Only the registers that the image
// uses are defined in it, and pixels are square (aspect 1:1). Every pixel of
// the rectangle is painted, so the background needs no colour. Pure: it only
// appends bytes to a string.

#include <cstdint>
#include <span>
#include <string>

#include "platform/pc/vga.h"
#include "platform/pixel_rect.h"

namespace velmox::platform {

// Colour indices, row after row, `pitch` apart.
struct IndexView {
  const std::uint8_t* indices = nullptr;
  int pitch = 0;
};

// One image of `rect` of `image`, drawn at the cursor.
void AppendSixelImage(IndexView image, PixelRect rect, std::span<const DacEntry, kDacEntries> dac,
                      std::string& out);

// The most images sent over the picture before it is sent again whole, as one
// image that covers every cell of the older ones. mlterm 3.9 keeps at most
// 512 images in all (every image that a cell of its screen, or of its last
// 1,024 lines of history, still shows) and draws no new image beyond that;
// one image per character would reach it before the first scroll.
inline constexpr int kMostSixelImages = 256;

// A 6-bit DAC component in whole percents, rounded.
constexpr int SixelPercent(std::uint8_t six_bit) { return (six_bit * 200 + 63) / 126; }

}  // namespace velmox::platform
