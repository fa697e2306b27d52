#pragma once

// Draws the picture on a character terminal: the 40 x 25 cells read back
// from the framebuffer, each as one terminal cell holding the Unicode glyph
// of its code page 437 code in its colour on the colour of DAC entry 0. Only
// what changed since the last frame is sent, the pen colour only when it
// changes, with the shortest cursor moves, and a picture that scrolled is
// scrolled on the terminal too. The grid is centred on a larger terminal and
// clipped on a smaller one. Pure: it only appends bytes to a string.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/pc/vga.h"
#include "platform/terminal/cells.h"

namespace velmox::platform {

enum class ColourMode {
  kXterm256,    // ESC [ 38 ; 5 ; n m, the nearest xterm colour
  kTrueColour,  // ESC [ 38 ; 2 ; r ; g ; b m
  kAnsi16,      // ESC [ 30..37 m and ESC [ 90..97 m, the ANSI colour (AnsiColour)
  kConsole16,   // the same, the nearest of the console's own 16 colours
};

struct TerminalSize {
  int columns = 0;
  int rows = 0;
  bool operator==(const TerminalSize&) const = default;
};

// Where the grid lands on a terminal: the terminal column and row of its top
// left cell, and how many of its columns and rows are shown (from the top left).
struct GridLayout {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  bool operator==(const GridLayout&) const = default;
};

// Centred where the terminal is larger; with fewer than 25 rows the top rows
// show, with fewer than 40 columns the left columns.
GridLayout LayoutFor(TerminalSize size);

// Whether a terminal of type `term` (TERM) fills what it erases or scrolls in
// with the pen's background colour, as its terminfo entry's `bce` says on
// Debian: xterm, the Linux console, VTE, Konsole, rxvt, st, foot, Alacritty,
// PuTTY and mlterm do; kitty, GNU screen and tmux entries do not claim it,
// nor does any type not named here.
bool ErasesInPen(std::string_view term);

class TerminalRenderer {
 public:
  // `erases_in_pen`: the terminal fills erased and scrolled-in cells with
  // the pen's background (see ErasesInPen); a scroll then leaves the new
  // rows blank in the grid's background, else they are written as spaces.
  explicit TerminalRenderer(ColourMode colours, bool erases_in_pen = false)
      : colours_(colours), erases_in_pen_(erases_in_pen) {}

  // The console's 16 colours, for kConsole16 (the Linux console's default
  // until told); the next Render paints every cell.
  void SetConsolePalette(const ConsolePalette& palette) {
    console_palette_ = palette;
    Invalidate();
  }

  // Forgets what the terminal shows: the next Render clears it and paints
  // every cell. For a terminal just taken over, resized, or written by others.
  void Invalidate() {
    valid_ = false;
    read_from_ = nullptr;
  }

  // Appends to `out` the bytes that make a terminal of `size`, showing what
  // the last Render drew, show the picture of `vga`. A new size repaints all.
  void Render(const Vga& vga, TerminalSize size, std::string& out);

 private:
  // A cell as the terminal shows it: code page 437 code (blanks as 20h) and
  // foreground colour token. Code 0 marks a cell whose content is unknown.
  struct Shown {
    std::uint8_t code = 0;
    std::uint32_t colour = 0;
    bool operator==(const Shown&) const = default;
  };
  using ShownCells = std::array<Shown, kCellCount>;

  std::uint32_t Token(Rgb colour) const;
  // Brings picture_, tokens_ and wanted_ up to date with `vga`, reading back
  // only the cells and colours that changed since the last Render. With the
  // `scrolls` made since, it moves what they moved and reads back only what
  // was drawn since (rows that came in count as drawn).
  void ReadPicture(const Vga& vga, const ScrollsAfter& scrolls);
  Shown WantedFor(PictureCell cell) const;
  void AppendColour(bool foreground, std::uint32_t token, std::string& out) const;
  void SetPen(std::optional<std::uint32_t> foreground, std::string& out);
  void MoveTo(int row, int column, std::string& out);
  // Scrolls the terminal as `scrolls` moved the grid, when that costs less
  // than painting what they moved.
  void ScrollIfCheaper(const ShownCells& wanted, const ScrollsAfter& scrolls, std::string& out);
  void Paint(const ShownCells& wanted, std::string& out);

  ColourMode colours_;
  bool erases_in_pen_;
  ConsolePalette console_palette_ = DefaultConsolePalette();
  CellReader reader_;
  // The picture as last read, the colour token of each DAC entry, and the
  // cells they make; of `read_from_` at `read_version_` and `tokens_version_`.
  PictureCells picture_{};
  std::array<std::uint32_t, kDacEntries> tokens_{};
  ShownCells wanted_{};
  // The rows where wanted_ may differ from shown_.
  std::array<bool, kCellRows> changed_rows_{};
  const Vga* read_from_ = nullptr;
  std::uint64_t read_version_ = 0;
  std::uint64_t tokens_version_ = 0;
  ShownCells shown_{};
  bool valid_ = false;
  TerminalSize size_{};
  GridLayout layout_{};
  std::uint32_t background_ = 0;
  // The terminal's pen and cursor; unset when not known.
  std::optional<std::uint32_t> pen_foreground_;
  std::optional<std::uint32_t> pen_background_;
  std::optional<int> cursor_row_;
  int cursor_column_ = 0;
};

}  // namespace velmox::platform
