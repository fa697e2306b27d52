/*
 * Models the adapter's state changes: mode sets, character writes, scrolls and DAC loads alter
 * arrays held in memory, and displays later ask what differs from the version they last showed. A
 * change raises version_ first and then stamps what it touched, so the stamps compare directly
 * with a display's version. Two sets of stamps are kept per cell: one counts a moved cell as
 * changed, the other travels with its content through scrolls. The second set works together with
 * the short list of recent scrolls, which lets a display move its own picture and redraw only new
 * content.
 */
#include "platform/pc/vga.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/vga_font.h"

namespace velmox::platform {

namespace {

constexpr std::uint8_t kKeepMemoryBit = 0x80;

struct Geometry {
  std::uint8_t columns;
  std::uint8_t rows;
};

// Modes not listed, unknown ones included, get 80 x 25.
Geometry GeometryOf(std::uint8_t mode) {
  switch (mode) {
    case 0x00:
    case 0x01:
    case 0x04:
    case 0x05:
    case 0x0D:
    case kGraphicsMode320x200:
      return {40, 25};
    default:
      return {80, 25};
  }
}

}  // namespace

void Vga::SetMode(std::uint8_t mode) {
  // The flag is split off before the mode is stored: 93h gives mode 13h with memory kept, and
  // is_graphics() can compare against the plain number.
  const bool keep_memory = (mode & kKeepMemoryBit) != 0;
  mode_ = static_cast<std::uint8_t>(mode & ~kKeepMemoryBit);
  const Geometry geometry = GeometryOf(mode_);
  columns_ = geometry.columns;
  rows_ = geometry.rows;
  active_page_ = 0;
  cursors_.fill(CursorPosition{});
  ++version_;
  // With memory kept, the version still grows but no cell is stamped, since no pixel changed.
  if (!keep_memory) {
    pixels_.fill(0);
    cell_versions_.fill(version_);
    row_versions_.fill(version_);
    content_versions_.fill(version_);
    content_row_versions_.fill(version_);
  }
}

void Vga::SetActivePage(std::uint8_t page) {
  if (page < kPages) active_page_ = page;
}

// The position is not checked against the mode's size here; WriteCharAttr does that when it draws.
void Vga::SetCursor(std::uint8_t page, CursorPosition position) {
  if (page < kPages) cursors_[page] = position;
}

CursorPosition Vga::cursor(std::uint8_t page) const {
  return page < kPages ? cursors_[page] : CursorPosition{};
}

void Vga::WriteCharAttr(std::uint8_t code, std::uint8_t attribute, std::uint8_t page,
                        std::uint16_t count) {
  if (!is_graphics() || page != 0) return;
  const CursorPosition at = cursor(page);
  if (at.row >= rows_) return;
  const auto glyph = Glyph(code);
  // The sum is made in int, so a count of 65535 cannot wrap. At column 38 with count 5 it is
  // min(40, 43) = 40, and two cells are drawn; a count of 0 leaves the function below without a
  // new version.
  const int last_column = std::min<int>(columns_, at.column + count);
  if (last_column <= at.column) return;
  for (int column = at.column; column < last_column; ++column) {
    // Offset of the cell's top left pixel: row 2, column 3 gives 2 * 8 * 320 + 3 * 8 = 5144.
    const std::size_t cell = std::size_t{at.row} * kCellSize * kScreenWidth +
                             static_cast<std::size_t>(column) * kCellSize;
    for (int y = 0; y < kCellSize; ++y) {
      const std::uint8_t bits = glyph[static_cast<std::size_t>(y)];
      std::uint8_t* row = pixels_.data() + cell + static_cast<std::size_t>(y * kScreenWidth);
      for (int x = 0; x < kCellSize; ++x) {
        row[x] = ((bits << x) & 0x80) != 0 ? attribute : 0;
      }
    }
  }
  // Must come before the stamping below, which uses the new value.
  ++version_;
  ++character_writes_;
  MarkCells(at.row, at.column, at.row, last_column - 1);
  if (at.row < kCellRows) {
    for (int column = at.column; column < std::min(last_column, kCellColumns); ++column) {
      content_versions_[std::size_t{at.row} * kCellColumns + static_cast<std::size_t>(column)] =
          version_;
    }
    if (at.column < kCellColumns) content_row_versions_[at.row] = version_;
  }
}

void Vga::ScrollUp(std::uint8_t lines, std::uint8_t fill, std::uint8_t top, std::uint8_t left,
                   std::uint8_t bottom, std::uint8_t right) {
  if (!is_graphics()) return;
  // Only the far edges are clipped; a window that starts beyond the screen then has top > bottom
  // or left > right and is ignored.
  bottom = std::min<std::uint8_t>(bottom, rows_ - 1);
  right = std::min<std::uint8_t>(right, columns_ - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = static_cast<std::uint8_t>(height);
  const int x0 = left * kCellSize;
  const int width = (right - left + 1) * kCellSize;
  const int y_top = top * kCellSize;
  const int y_end = (bottom + 1) * kCellSize;
  const int shift = lines * kCellSize;
  const auto at = [this, x0](int y) {
    return pixels_.data() + static_cast<std::size_t>(y * kScreenWidth + x0);
  };
  const auto bytes = static_cast<std::size_t>(width);
  // Runs from the top down, so each source row is read before it is overwritten. For rows 0 to 24
  // and one line, shift is 8: pixel rows 8 to 199 move to 0 to 191, and 192 to 199 are filled.
  // When the whole window is blanked, this loop does nothing.
  for (int y = y_top; y + shift < y_end; ++y) std::memmove(at(y), at(y + shift), bytes);
  for (int y = y_end - shift; y < y_end; ++y) std::memset(at(y), fill, bytes);
  ++version_;
  // What the cells held moves with them; the rows filled are new.
  const int last_row = std::min<int>(bottom, kCellRows - 1);
  const int last_column = std::min<int>(right, kCellColumns - 1);
  const int moved_rows = height - lines;
  // Also top down, for the same reason as the pixels: a stamp must be copied up before its own
  // cell receives another.
  for (int row = top; row <= last_row - lines; ++row) {
    for (int column = left; column <= last_column; ++column) {
      const auto cell = static_cast<std::size_t>(row) * kCellColumns + column;
      content_versions_[cell] = content_versions_[cell + std::size_t{lines} * kCellColumns];
    }
  }
  MarkCells(top, left, bottom, right);
  for (int row = std::max<int>(top, last_row - lines + 1); row <= last_row; ++row) {
    for (int column = left; column <= last_column; ++column) {
      content_versions_[static_cast<std::size_t>(row) * kCellColumns + column] = version_;
    }
  }
  // Recomputed over the full row, because older content may have moved in and the cells beside the
  // window keep their own stamps; a row's latest version can therefore go down.
  for (int row = top; row <= last_row; ++row) {
    const auto* cells = content_versions_.data() + static_cast<std::ptrdiff_t>(row) * kCellColumns;
    content_row_versions_[static_cast<std::size_t>(row)] =
        *std::max_element(cells, cells + kCellColumns);
  }
  // A blanked window moved nothing, so it is not noted as a scroll; its cells already carry the
  // new version as fresh content.
  if (moved_rows > 0) {
    NoteScroll(TextScroll{version_, top, left, std::min<int>(bottom, kCellRows - 1),
                          std::min<int>(right, kCellColumns - 1), lines});
  }
}

void Vga::NoteScroll(const TextScroll& scroll) {
  // Drops the oldest scroll but remembers its version, from which ScrollsSince tells that a
  // display is too far behind.
  if (scroll_count_ == kScrollsKept) {
    dropped_scroll_version_ = scrolls_[0].version;
    std::copy(scrolls_.begin() + 1, scrolls_.end(), scrolls_.begin());
    --scroll_count_;
  }
  scrolls_[static_cast<std::size_t>(scroll_count_++)] = scroll;
}

// Gives one span from the first changed row to the last, with unchanged rows between them
// included: character rows 2 and 5 give {16, 48}. With no change it stays {200, 0}.
std::pair<int, int> Vga::RowsChangedSince(std::uint64_t version, bool moved) const {
  // Each row's latest version, kept as its cells are written and moved.
  const auto& versions = moved ? row_versions_ : content_row_versions_;
  int first = kScreenHeight;
  int end = 0;
  for (int row = 0; row < kCellRows; ++row) {
    if (versions[static_cast<std::size_t>(row)] <= version) continue;
    first = std::min(first, row * kCellSize);
    end = (row + 1) * kCellSize;
  }
  return {first, end};
}

ScrollsAfter Vga::ScrollsSince(std::uint64_t version) const {
  ScrollsAfter after;
  // A display exactly at the dropped version has already shown that scroll, so only an older one
  // gets an incomplete answer.
  if (dropped_scroll_version_ > version) {
    after.complete = false;
    return after;
  }
  // Scrolls are stored in rising version order, so walking back from the newest stops at the first
  // one already shown.
  int first = scroll_count_;
  while (first > 0 && scrolls_[static_cast<std::size_t>(first - 1)].version > version) --first;
  after.count = scroll_count_ - first;
  std::copy(scrolls_.begin() + first, scrolls_.begin() + scroll_count_, after.scrolls.begin());
  return after;
}

void Vga::LoadDac(std::uint8_t first, std::span<const DacEntry> entries) {
  // Wider than `first`, so the index runs past 255 and ends the loop instead of wrapping to
  // register 0: ten entries from 250 load six.
  std::size_t index = first;
  for (const DacEntry& entry : entries) {
    if (index >= dac_.size()) break;
    dac_[index++] = DacEntry{static_cast<std::uint8_t>(entry.red & 0x3F),
                             static_cast<std::uint8_t>(entry.green & 0x3F),
                             static_cast<std::uint8_t>(entry.blue & 0x3F)};
  }
  ++version_;
  // Cells are not stamped, as their pixels hold the same indices; a display has to compare
  // dac_version() as well.
  dac_version_ = version_;
}

// Stamps cells as written or moved with the current version_, which the caller must already have
// raised. Content stamps are left to the caller, since a scroll treats moved and filled rows
// differently.
void Vga::MarkCells(int top, int left, int bottom, int right) {
  // Only the 40 x 25 cells of mode 13h hold pixels.
  bottom = std::min(bottom, kCellRows - 1);
  right = std::min(right, kCellColumns - 1);
  for (int row = top; row <= bottom; ++row) {
    if (left > right) continue;
    row_versions_[static_cast<std::size_t>(row)] = version_;
    for (int column = left; column <= right; ++column) {
      const int cell = row * kCellColumns + column;
      cell_versions_[static_cast<std::size_t>(cell)] = version_;
    }
  }
}

FunctionalityInfo Vga::QueryFunctionality() const {
  // With no display attached, every field stays false, `answered` included.
  if (!display_attached_) return {};
  return FunctionalityInfo{.answered = true,
                           .mode13_supported = true,
                           .vga_is_active_display = true,
                           .colour_display = true};
}

}  // namespace velmox::platform
