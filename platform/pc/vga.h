#pragma once

// The VGA adapter and its video BIOS, as a pure model with no I/O: the 320 x 200
// framebuffer of mode 13h, the 256-entry DAC, the hardware mode, the BIOS cursor
// and the services that the console calls. Display devices read it; it knows
// nothing of them.

#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace velmox::platform {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kPixelCount = kScreenWidth * kScreenHeight;
inline constexpr int kDacEntries = 256;
// The 8 x 8 character cells of mode 13h that the framebuffer is made of.
inline constexpr int kCellSize = 8;
inline constexpr int kCellColumns = kScreenWidth / kCellSize;
inline constexpr int kCellRows = kScreenHeight / kCellSize;
inline constexpr int kCellCount = kCellColumns * kCellRows;

inline constexpr std::uint8_t kTextMode80x25 = 0x03;
inline constexpr std::uint8_t kGraphicsMode320x200 = 0x13;

// One DAC register: 6-bit red, green and blue components (0..63).
struct DacEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const DacEntry&) const = default;
};

// A 6-bit DAC component as a display with 8 bits shows it: the top bits
// repeated in the bottom, so that 0 stays 0 and 63 becomes 255. Every display
// uses this one rule.
constexpr std::uint8_t EightBitComponent(std::uint8_t six_bit) {
  return static_cast<std::uint8_t>((six_bit << 2) | (six_bit >> 4));
}

// BIOS cursor position, counted from 0.
struct CursorPosition {
  std::uint8_t row = 0;
  std::uint8_t column = 0;
  bool operator==(const CursorPosition&) const = default;
};

// A scroll of a text window (INT 10h 06h that moved rows): the character
// rows top..bottom and columns left..right (from 0, inclusive, within the 40 x
// 25 cells of mode 13h) moved up by `lines`, and the rows that came in at the
// bottom filled; made at `version`.
struct TextScroll {
  std::uint64_t version = 0;
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  int lines = 0;
  bool operator==(const TextScroll&) const = default;
};

// The most recent scrolls that a display can be told about.
inline constexpr int kScrollsKept = 8;

// The scrolls made after a version, oldest first, copied out of the adapter
// (so that nothing here points into it); `complete` false when more were made
// than are kept, and a display that follows scrolls must draw everything.
struct ScrollsAfter {
  bool complete = true;
  int count = 0;
  std::array<TextScroll, kScrollsKept> scrolls{};
  const TextScroll* begin() const { return scrolls.data(); }
  const TextScroll* end() const { return scrolls.data() + count; }
  bool empty() const { return count == 0; }
  std::size_t size() const { return static_cast<std::size_t>(count); }
};

// What the functionality and state query (INT 10h, 1Bh) tells.
struct FunctionalityInfo {
  bool answered = false;          // only a VGA- or MCGA-class adapter answers
  bool mode13_supported = false;  // static functionality table, hardware mode 13h
  bool vga_is_active_display = false;
  bool colour_display = false;  // equipment settings show a colour display
};

class Vga {
 public:
  static constexpr int kPages = 8;

  // Power-on state: text mode 03h (80 x 25), cursor at the top left in the
  // usual underline shape, page 0, framebuffer and DAC all zero.
  Vga() = default;

  // INT 10h 00h. Bit 7 of `mode` set keeps display memory; clear, mode 13h
  // clears every pixel to 0. The cursor of every page goes to 0,0, page 0 becomes active.
  void SetMode(std::uint8_t mode);
  std::uint8_t mode() const { return mode_; }
  std::uint8_t columns() const { return columns_; }
  std::uint8_t rows() const { return rows_; }
  std::uint8_t active_page() const { return active_page_; }
  bool is_graphics() const { return mode_ == kGraphicsMode320x200; }

  // INT 10h 05h.
  void SetActivePage(std::uint8_t page);

  // INT 10h 01h and 03h.
  void SetCursorShape(std::uint16_t shape) { cursor_shape_ = shape; }
  std::uint16_t cursor_shape() const { return cursor_shape_; }

  // INT 10h 02h and 03h.
  void SetCursor(std::uint8_t page, CursorPosition position);
  CursorPosition cursor(std::uint8_t page) const;

  // INT 10h 09h: `count` copies of the character at the cursor of `page`, in
  // mode 13h each one the whole opaque 8 x 8 cell: font bits in colour
  // `attribute`, all other pixels colour 0. The cursor does not move. Copies
  // past the last column are not drawn. Other modes keep no pixels.
  void WriteCharAttr(std::uint8_t code, std::uint8_t attribute, std::uint8_t page,
                     std::uint16_t count);

  // INT 10h 06h: scroll the window of character rows top..bottom and columns
  // left..right (from 0, inclusive) up by `lines`, filling with colour `fill`;
  // 0 lines, or more than the window holds, blanks the whole window.
  void ScrollUp(std::uint8_t lines, std::uint8_t fill, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right);

  // INT 10h 10h, 12h: load consecutive DAC registers from `first`.
  void LoadDac(std::uint8_t first, std::span<const DacEntry> entries);

  // INT 10h 1Bh. The adapter answers only while a display device is attached.
  FunctionalityInfo QueryFunctionality() const;
  void SetDisplayAttached(bool attached) { display_attached_ = attached; }

  std::span<const std::uint8_t, kPixelCount> pixels() const { return pixels_; }
  std::span<const DacEntry, kDacEntries> dac() const { return dac_; }

  // Grows by one with every change of pixels, DAC or mode; displays compare it
  // with what they last showed.
  std::uint64_t version() const { return version_; }
  // The version at which the pixels of the 8 x 8 cell at `row`, `column`
  // (from 0) were last written, and at which the DAC was last loaded: a
  // display that showed version v need only look again at what changed after
  // v. A written cell counts as changed even when its pixels stay the same.
  std::uint64_t cell_version(int row, int column) const {
    return cell_versions_[(static_cast<std::size_t>(row) * kCellColumns) +
                          static_cast<std::size_t>(column)];
  }
  // The latest cell_version of the cells of `row`: a row no newer than v
  // holds no cell written or moved after v.
  std::uint64_t row_version(int row) const { return row_versions_[static_cast<std::size_t>(row)]; }
  std::uint64_t dac_version() const { return dac_version_; }

  // What a display that follows scrolls needs. A scroll moves what its cells
  // held with them: the version at which the content now in a cell was
  // drawn, following it through every scroll since (rows that came in count
  // as drawn by the scroll). A display that showed version v, moves what it
  // shows as ScrollsSince(v) says, and redraws the cells whose content is
  // newer than v, shows the framebuffer.
  std::uint64_t content_version(int row, int column) const {
    return content_versions_[(static_cast<std::size_t>(row) * kCellColumns) +
                             static_cast<std::size_t>(column)];
  }
  // The framebuffer rows [first, end) of the cells drawn after `version`:
  // by content_version, or with `moved` by cell_version (written or moved).
  // None changed: first >= end.
  std::pair<int, int> RowsChangedSince(std::uint64_t version, bool moved) const;
  static constexpr int kScrollsKept = platform::kScrollsKept;
  // The scrolls made after `version`.
  ScrollsAfter ScrollsSince(std::uint64_t version) const;
  // How many character writes (INT 10h 09h) have drawn since power-on, each
  // call once whatever its count: a display can tell from it how far the
  // picture has come.
  std::uint64_t character_writes() const { return character_writes_; }

 private:
  std::array<std::uint8_t, kPixelCount> pixels_{};
  std::array<DacEntry, kDacEntries> dac_{};
  std::array<CursorPosition, kPages> cursors_{};
  std::uint8_t mode_ = kTextMode80x25;
  std::uint8_t columns_ = 80;
  std::uint8_t rows_ = 25;
  std::uint8_t active_page_ = 0;
  std::uint16_t cursor_shape_ = 0x0607;
  bool display_attached_ = false;
  std::uint64_t version_ = 0;
  std::array<std::uint64_t, kCellCount> cell_versions_{};
  std::array<std::uint64_t, kCellRows> row_versions_{};
  std::array<std::uint64_t, kCellCount> content_versions_{};
  // The latest content_version of each row's cells.
  std::array<std::uint64_t, kCellRows> content_row_versions_{};
  std::uint64_t dac_version_ = 0;
  std::uint64_t character_writes_ = 0;
  // The last scrolls made, oldest first, and the version of the latest one
  // that no longer fits (0: none dropped).
  std::array<TextScroll, kScrollsKept> scrolls_{};
  int scroll_count_ = 0;
  std::uint64_t dropped_scroll_version_ = 0;

  void MarkCells(int top, int left, int bottom, int right);
  void NoteScroll(const TextScroll& scroll);
};

}  // namespace velmox::platform
