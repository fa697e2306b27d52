#pragma once

// An animated GIF of the adapter's screen, written by giflib: the DAC as
// the one colour table (a GIF holds 256 colours, as mode 13h does), each
// frame the rectangle that changed, with its time on screen. Written the
// same, byte for byte, from the same frames.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "platform/pc/vga.h"
#include "support/png.h"

namespace velmox::testing {

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;  // width * height colour indices, row by row
  int hundredths = 0;                 // how long it stays on screen
};

// A `width` x `height` animation that loops for ever. Components are widened
// from 6 to 8 bits as every display does.
std::vector<std::uint8_t> EncodeGif(int width, int height,
                                    std::span<const platform::DacEntry> palette,
                                    const std::vector<GifFrame>& frames);

// The frames of a run of screens (each `width` x `height` indices), each
// shown for `hundredths`: the first whole, then only the rectangle that
// differs from the screen before it; a screen equal to the one before
// lengthens that one's time instead.
std::vector<GifFrame> FramesOfScreens(int width, int height,
                                      const std::vector<std::vector<std::uint8_t>>& screens,
                                      std::span<const int> hundredths);

// The file `name` in `directory` holds exactly `bytes`; with kUpdate it is
// written so. A file that differs is left beside it with ".actual" added.
::testing::AssertionResult MatchesFileIn(const std::filesystem::path& directory,
                                         std::string_view name, std::span<const std::uint8_t> bytes,
                                         GoldenMode mode);

}  // namespace velmox::testing
