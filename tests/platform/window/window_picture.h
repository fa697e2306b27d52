#pragma once

// The demo's screen as pictures for people: as the window shows it, and a
// square of it enlarged pixel for pixel (the icon).

#include <cstdint>
#include <span>

#include "platform/pc/vga.h"
#include "support/png.h"

namespace velmox::testing {

// The framebuffer through the DAC as a `width` x `height` window shows it:
// placed and scaled by the window's own layout and scaler, black around it.
RgbPicture WindowPicture(std::span<const std::uint8_t> pixels,
                         std::span<const platform::DacEntry> dac, int width, int height);

// The `side` x `side` framebuffer pixels from (`left`, `top`) through the DAC,
// each one a block of `scale` x `scale` picture pixels.
RgbPicture EnlargedSquare(std::span<const std::uint8_t> pixels,
                          std::span<const platform::DacEntry> dac, int left, int top, int side,
                          int scale);

}  // namespace velmox::testing
