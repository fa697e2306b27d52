#pragma once

// Pictures of the adapter as 8-bit palette PNG files, and the comparison of a
// framebuffer and its DAC with a golden picture kept in the source tree; the
// same for pictures of 8-bit red, green and blue (what a window shows).
//
// A DAC component v (6 bits) is stored in the PNG palette as (v << 2) | (v >> 4),
// which spreads 0..63 over 0..255 and gives v back as the stored value >> 2, so
// a picture read back is exactly the picture written.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/vga.h"

namespace velmox::testing {

// A picture of palette indices with a palette of 6-bit components.
struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;         // width * height indices, row by row
  std::vector<platform::DacEntry> palette;  // up to 256 entries
};

// A picture of colours as a window shows them.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width * height of 0xRRGGBB, row by row
};

std::uint8_t WidenComponent(std::uint8_t six_bits);
std::uint8_t NarrowComponent(std::uint8_t eight_bits);

// A DAC entry as 0xRRGGBB, each component widened to 8 bits.
std::uint32_t RgbOf(const platform::DacEntry& entry);

// Writes `picture` as an 8-bit palette PNG. On failure returns false and says
// why in `error`.
bool WritePalettePng(const std::filesystem::path& path, const IndexedPicture& picture,
                     std::string& error);

// Reads an 8-bit (or narrower) palette PNG. On failure returns nothing and says
// why in `error`.
std::optional<IndexedPicture> ReadPalettePng(const std::filesystem::path& path, std::string& error);

// Writes `picture` as an 8-bit RGB PNG, and reads any PNG as one (alpha
// dropped). On failure says why in `error`.
bool WriteRgbPng(const std::filesystem::path& path, const RgbPicture& picture, std::string& error);
std::optional<RgbPicture> ReadRgbPng(const std::filesystem::path& path, std::string& error);

// The 320 x 200 framebuffer and the 256-entry DAC as one picture.
IndexedPicture PictureOfScreen(std::span<const std::uint8_t> pixels,
                               std::span<const platform::DacEntry> dac);

// The framebuffer through the DAC: its colours as a display shows them, one
// 0xRRGGBB a framebuffer pixel.
RgbPicture RgbOfScreen(std::span<const std::uint8_t> pixels,
                       std::span<const platform::DacEntry> dac);

enum class GoldenMode {
  kCompare,  // compare with the golden; on a mismatch write <name>.actual.png beside it
  kUpdate,   // write the golden from the picture
};

// kUpdate when the environment variable VELMOX_UPDATE_GOLDEN is 1.
GoldenMode GoldenModeFromEnvironment();

// Compares the picture with <directory>/<name>.png, or writes it there in
// kUpdate mode. A stale <name>.actual.png is removed when the picture matches.
::testing::AssertionResult MatchesGoldenIn(const std::filesystem::path& directory,
                                           std::string_view name,
                                           std::span<const std::uint8_t> pixels,
                                           std::span<const platform::DacEntry> dac,
                                           GoldenMode mode);

// Compares the picture with the RGB PNG <directory>/<name>.png, or writes it,
// exactly as MatchesGoldenIn does.
::testing::AssertionResult MatchesRgbGoldenIn(const std::filesystem::path& directory,
                                              std::string_view name, const RgbPicture& picture,
                                              GoldenMode mode);

// The same in the tree's golden directory, in the mode the environment asks for.
::testing::AssertionResult MatchesGolden(std::string_view name,
                                         std::span<const std::uint8_t> pixels,
                                         std::span<const platform::DacEntry> dac);

}  // namespace velmox::testing
