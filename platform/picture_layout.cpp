#include "platform/picture_layout.h"

#include <algorithm>

#include "platform/pc/vga.h"

namespace velmox::platform {

namespace {

// A 4:3 picture of 320 x 200 pixels: each pixel 5 wide and 6 tall in whole blocks.
constexpr int kBlockWidth = 5;
constexpr int kBlockHeight = 6;
constexpr int kBlockPictureWidth = kScreenWidth * kBlockWidth;     // 1600
constexpr int kBlockPictureHeight = kScreenHeight * kBlockHeight;  // 1200
// Whole blocks are used when they fill at least this share (in tenths) of the
// width that the largest picture would.
constexpr int kWholeBlockShare = 9;
// The native size in the 4:3 shape.
constexpr int kNativeHeight = 240;
// Rooms are taken as at most this large, so that nothing below overflows.
constexpr long kLargestRoom = 1L << 20;
// A picture with its character rows on whole cells is taken when it is at
// least this share of the height otherwise laid out.
constexpr long kCellRowsShareNumerator = 2;
constexpr long kCellRowsShareDenominator = 3;

// The offset that centres `length` pixels on whole cells of a room of
// `room` pixels: the cells it covers are centred among the room's, and it
// starts at the first of them (the rest of the last ones is padding).
int Centre(int room, int length, int cell) {
  return std::max(0, (room / cell - CellsCovering(length, cell)) / 2) * cell;
}

}  // namespace

PictureLayout LayoutPicture(const PictureRoom& room) {
  const long width_room = std::clamp<long>(room.width, 1, kLargestRoom);
  const long height_room = std::clamp<long>(room.height, 1, kLargestRoom);
  const int cell_width = std::clamp(room.cell_width, 1, static_cast<int>(width_room));
  const int cell_height = std::clamp(room.cell_height, 1, static_cast<int>(height_room));
  long height = std::min(height_room, width_room * 3 / 4);
  if (room.whole_character_rows) {
    const long whole_rows = height / kCellRows * kCellRows;
    if (whole_rows >= kNativeHeight) height = whole_rows;
  }
  long width = std::min(width_room, (height * 4 + 1) / 3);
  PictureLayout layout;
  const long blocks = std::min(width_room / kBlockPictureWidth, height_room / kBlockPictureHeight);
  if (blocks >= 1 && blocks * kBlockPictureWidth * 10 >= width * kWholeBlockShare) {
    width = blocks * kBlockPictureWidth;
    height = blocks * kBlockPictureHeight;
    layout.whole_blocks = true;
  }
  // Character rows of whole cells: the tallest such height within the one
  // above (the same when it is one already).
  const long row_lines = static_cast<long>(kCellRows) * cell_height;
  const long cell_rows_height = height / row_lines * row_lines;
  if (room.rows_on_cells && cell_rows_height >= kNativeHeight &&
      cell_rows_height * kCellRowsShareDenominator >= height * kCellRowsShareNumerator) {
    if (cell_rows_height != height) {
      height = cell_rows_height;
      width = std::min(width_room, (height * 4 + 1) / 3);
      layout.whole_blocks = false;
    }
    layout.rows_on_cells = true;
  }
  layout.width = static_cast<int>(std::max(width, 1L));
  layout.height = static_cast<int>(std::max(height, 1L));
  layout.prescale_x = CellsCovering(layout.width, kScreenWidth);
  layout.prescale_y = CellsCovering(layout.height, kScreenHeight);
  layout.x = Centre(static_cast<int>(width_room), layout.width, cell_width);
  layout.y = Centre(static_cast<int>(height_room), layout.height, cell_height);
  return layout;
}

}  // namespace velmox::platform
