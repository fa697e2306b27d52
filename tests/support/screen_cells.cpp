/*
 * Recovers text from a picture of palette indices by matching 8 x 8 cells against the font. CellAt
 * takes the colour from a cell's first nonzero pixel, then tries codes in rising order through
 * CellShows, which accepts only an exact match. RowText repeats this across a row, while
 * RowIsBlack reads the pixels directly.
 */
#include "support/screen_cells.h"

#include "platform/pc/vga.h"
#include "platform/pc/vga_font.h"

namespace velmox::testing {

namespace {

constexpr int kCell = 8;

std::uint8_t PixelOf(std::span<const std::uint8_t> pixels, int row, int column, int x, int y) {
  // Row 2, column 3, x 1, y 4 gives px 17, py 12. Row and column must be at least 1.
  const int px = (column - 1) * kCell + x;
  const int py = (row - 1) * kCell + y;
  return pixels[(static_cast<std::size_t>(py) * platform::kScreenWidth) +
                static_cast<std::size_t>(px)];
}

}  // namespace

bool CellShows(std::span<const std::uint8_t> pixels, int row, int column, std::uint8_t code,
               std::uint8_t colour) {
  const auto glyph = platform::Glyph(code);
  for (int y = 0; y < kCell; ++y) {
    for (int x = 0; x < kCell; ++x) {
      // Bit 7 is the leftmost pixel: a glyph byte of 0x18 lights x 3 and 4.
      const bool on = ((glyph[static_cast<std::size_t>(y)] << x) & 0x80) != 0;
      if (PixelOf(pixels, row, column, x, y) != (on ? colour : 0)) return false;
    }
  }
  return true;
}

std::optional<Cell> CellAt(std::span<const std::uint8_t> pixels, int row, int column) {
  std::uint8_t colour = 0;
  for (int y = 0; y < kCell && colour == 0; ++y) {
    for (int x = 0; x < kCell && colour == 0; ++x) colour = PixelOf(pixels, row, column, x, y);
  }
  // A blank cell keeps colour 0, which fits any glyph, so code 0 is returned. A cell with two
  // nonzero colours fits none.
  for (int code = 0; code < platform::kGlyphCount; ++code) {
    if (CellShows(pixels, row, column, static_cast<std::uint8_t>(code), colour)) {
      return Cell{static_cast<std::uint8_t>(code), colour};
    }
  }
  return std::nullopt;
}

bool RowIsBlack(std::span<const std::uint8_t> pixels, int row) {
  for (int y = (row - 1) * kCell; y < row * kCell; ++y) {
    for (int x = 0; x < platform::kScreenWidth; ++x) {
      if (pixels[(static_cast<std::size_t>(y) * platform::kScreenWidth) +
                 static_cast<std::size_t>(x)] != 0) {
        return false;
      }
    }
  }
  return true;
}

std::string RowText(std::span<const std::uint8_t> pixels, int row) {
  std::string text;
  for (int column = 1; column <= 40; ++column) {
    const auto cell = CellAt(pixels, row, column);
    // Blank cells arrive as code 0, not 32, and must become spaces for the trimming below.
    text.push_back(cell ? static_cast<char>(cell->code == 0 ? ' ' : cell->code) : '?');
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace velmox::testing
