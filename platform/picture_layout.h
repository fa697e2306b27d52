#pragma once

// Where the 320 x 200 picture goes in a room of pixels, for every display
// that scales it (the window, the terminal's picture, the README's pictures):
// the largest picture of the CRT's 4:3 shape, or whole 5 x 6 blocks per
// pixel (or multiples) where those are nearly as large, centred on a grid of
// cells. The picture looks enlarged by whole numbers to prescale_x x
// prescale_y per pixel and then smoothed down to its size, so only the seams
// between pixels are blended; with whole blocks nothing is (see SharpScaler).

namespace velmox::platform {

struct PictureRoom {
  int width = 0;  // pixels
  int height = 0;
  // The cells that the picture is centred on, padded to whole ones (a
  // window's cells are its pixels).
  int cell_width = 1;
  int cell_height = 1;
  // The height a whole multiple of the 25 character rows where that still
  // leaves the native 240, so that a character row is whole pixels.
  bool whole_character_rows = false;
  // The display scrolls what it shows by whole cells (a terminal moving an
  // image with its text lines): a picture whose character rows are each a
  // whole number of cells, its top on a cell, is taken where it is at least
  // two thirds of the height the room gives otherwise, so that the display
  // can move the rows of a scroll itself.
  bool rows_on_cells = false;
};

struct PictureLayout {
  // The picture's corner in the room: at the corner of the cells it covers,
  // which are centred on the room's cells.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int prescale_x = 1;
  int prescale_y = 1;
  bool whole_blocks = false;
  // Each character row is a whole number of the room's cells and the
  // picture's top is on a cell (asked by rows_on_cells, and there room for it).
  bool rows_on_cells = false;
  bool operator==(const PictureLayout&) const = default;
};

// At least 1 x 1, whatever the room.
PictureLayout LayoutPicture(const PictureRoom& room);

inline PictureLayout LayoutPicture(int width, int height) {
  return LayoutPicture(PictureRoom{.width = width, .height = height});
}

// The cells that `length` pixels cover, `cell` pixels each.
constexpr int CellsCovering(int length, int cell) { return (length + cell - 1) / cell; }

}  // namespace velmox::platform
