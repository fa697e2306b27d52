#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace velmox::platform {

inline constexpr int kGlyphHeight = 8;
inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphCount = 256;
inline constexpr std::size_t kFontBytes = std::size_t{kGlyphCount} * kGlyphHeight;

// The VGA ROM font for code page 437, 8 pixel rows per glyph.
extern const std::array<std::uint8_t, kFontBytes> kVgaFont8x8;

// The eight pixel rows of the glyph of `code`; bit 7 of each row is the leftmost pixel.
inline std::span<const std::uint8_t, kGlyphHeight> Glyph(std::uint8_t code) {
  return std::span<const std::uint8_t, kGlyphHeight>(
      kVgaFont8x8.data() + (std::size_t{code} * kGlyphHeight), kGlyphHeight);
}

}  // namespace velmox::platform
