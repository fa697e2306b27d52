#pragma once

// A terminal in-process for tests: libvterm fed with the bytes a display
// writes, read back cell by cell.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc/vga.h"
#include "platform/terminal/cells.h"
#include "platform/terminal/renderer.h"

struct VTerm;
struct VTermScreen;

namespace velmox::platform::testing {

struct ScreenCell {
  char32_t character = U' ';  // a cell never written shows as a space
  bool default_foreground = true;
  bool default_background = true;
  int foreground_index = -1;  // for 38;5;n, else -1
  int background_index = -1;
  Rgb foreground;  // for 38;2;r;g;b
  Rgb background;
};

class TerminalScreen {
 public:
  TerminalScreen(int columns, int rows);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void Feed(std::string_view bytes);
  void Resize(int columns, int rows);

  ScreenCell At(int column, int row) const;
  // The characters of `row` from `column`, `count` of them, as UTF-32.
  std::u32string Text(int column, int row, int count) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  VTerm* vterm_;
  VTermScreen* screen_;
  int columns_;
  int rows_;
  bool cursor_visible_ = true;
};

// A Vga in mode 13h with a few colours loaded, drawn on as a text screen,
// and the text it must show kept alongside: what the tests expect.
class TextPicture {
 public:
  static constexpr std::uint8_t kYellow = 14;
  static constexpr std::uint8_t kWhite = 15;
  static constexpr std::uint8_t kCyan = 3;
  static constexpr std::uint8_t kRed = 4;
  static constexpr std::uint8_t kGrey = 8;

  TextPicture();

  void Put(int row, int column, std::uint8_t code, std::uint8_t colour);
  void Print(int row, int column, std::string_view text, std::uint8_t colour);
  // Rows top..bottom up by one line, a blank line at the bottom.
  void ScrollUp(int top, int bottom);
  void SetColour(std::uint8_t index, DacEntry colour);
  // A title screen: a double frame, a yellow title, text in several colours
  // and the graphic glyphs of control codes.
  void DrawTitle();

  Vga& vga() { return vga_; }
  std::uint8_t code(int row, int column) const { return codes_[row][column]; }
  std::uint8_t colour(int row, int column) const { return colours_[row][column]; }

 private:
  Vga vga_;
  std::array<std::array<std::uint8_t, kCellColumns>, kCellRows> codes_{};
  std::array<std::array<std::uint8_t, kCellColumns>, kCellRows> colours_{};
};

// Checks every cell of `screen` against `picture` drawn on a terminal of its
// size in `colours`: the grid where LayoutFor puts it, each glyph in its
// colour on the colour of DAC entry 0, blanks as spaces, and nothing
// outside the grid. Returns a description of the first cells that differ.
std::string Mismatches(const TerminalScreen& screen, TextPicture& picture, ColourMode colours);

// Whether `bytes` hold only printable UTF-8 glyphs, CR, LF and complete
// CSI sequences; a description of the first offence otherwise.
std::string StrayControls(std::string_view bytes);

}  // namespace velmox::platform::testing
