#pragma once

// What each 8 x 8 cell of a 320 x 200 picture shows: the glyph and its colour.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmox::testing {

struct Cell {
  std::uint8_t code = 0;    // the lowest code whose glyph the cell shows
  std::uint8_t colour = 0;  // the colour of its set pixels; 0 for a blank cell
  bool operator==(const Cell&) const = default;
};

// The cell at row and column (from 1), if its pixels are one colour on colour 0
// in the shape of a glyph of the font.
std::optional<Cell> CellAt(std::span<const std::uint8_t> pixels, int row, int column);

// Whether the cell shows exactly the glyph of `code` in `colour`.
bool CellShows(std::span<const std::uint8_t> pixels, int row, int column, std::uint8_t code,
               std::uint8_t colour);

// Whether every pixel of the character row (from 1) is colour 0.
bool RowIsBlack(std::span<const std::uint8_t> pixels, int row);

// The characters of a row (from 1) as text, '?' where a cell shows no glyph.
std::string RowText(std::span<const std::uint8_t> pixels, int row);

}  // namespace velmox::testing
