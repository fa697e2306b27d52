/*
 * Draws the adapter's character cells as coloured text on a terminal, sending only the cells that
 * differ from what it already shows. Render runs the steps in a fixed order: ReadPicture brings
 * wanted_ up to date from the adapter, ScrollIfCheaper may let the terminal shift rows itself, and
 * Paint writes what still differs. wanted_ is the goal and shown_ the mirror of the terminal, so
 * whatever changes the screen must change shown_ too. The pen and cursor are mirrored the same
 * way, an empty optional meaning unknown, which makes SetPen and MoveTo send the full sequence.
 */
#include "platform/terminal/renderer.h"

#include <algorithm>

#include "platform/pc/cp437.h"
#include "platform/terminal/escape.h"

namespace velmox::platform {

namespace {

// The one code stored for each blank cell, whichever character code it came from.
constexpr std::uint8_t kBlankCode = ' ';
// What a region scroll costs, counted in cells written.
constexpr int kScrollCost = 4;

// Encodes up to U+FFFF in one to three bytes; there is no four-byte form, so c must not be larger.
// U+00E9 becomes C3 A9, and U+2588 becomes E2 96 88.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Digits of a count in a sequence; a count of 1 is left out.
std::size_t CountDigits(int count) { return count == 1 ? 0 : NumberDigits(count); }

// "CSI n <final>", the count left out when it is 1.
void AppendSequence(int count, char final_byte, std::string& out) {
  if (count == 1) {
    AppendCsi({}, final_byte, out);
  } else {
    AppendCsi({count}, final_byte, out);
  }
}

}  // namespace

// Compares the part of the name before the first hyphen, so "xterm-256color" counts as "xterm".
// "xterm-kitty" has to be turned away first, as its family would match as well. An unlisted or
// empty name gives false.
bool ErasesInPen(std::string_view term) {
  if (term == "xterm-kitty") return false;
  const std::string_view family = term.substr(0, term.find('-'));
  for (const std::string_view name : {"xterm", "linux", "vte", "gnome", "konsole", "rxvt", "st",
                                      "foot", "alacritty", "putty", "mlterm"}) {
    if (family == name) return true;
  }
  return false;
}

// Centres the grid, an odd spare column or row going to the right or bottom: a terminal 9 columns
// wider than the grid has left = 4. On a smaller terminal left and top are 0 and the grid is cut
// at the right and bottom.
GridLayout LayoutFor(TerminalSize size) {
  GridLayout layout;
  layout.columns = std::clamp(size.columns, 0, kCellColumns);
  layout.rows = std::clamp(size.rows, 0, kCellRows);
  layout.left = std::max(0, (size.columns - kCellColumns) / 2);
  layout.top = std::max(0, (size.rows - kCellRows) / 2);
  return layout;
}

// The number by which cells and pens compare colours: a palette index, or 0xRRGGBB in the
// remaining mode. Two DAC colours that come out as the same terminal colour share a token, so a
// change between them repaints nothing.
std::uint32_t TerminalRenderer::Token(Rgb colour) const {
  if (colours_ == ColourMode::kXterm256) return NearestXtermColour(colour);
  if (colours_ == ColourMode::kAnsi16) return AnsiColour(colour);
  if (colours_ == ColourMode::kConsole16) return NearestConsoleColour(colour, console_palette_);
  return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
}

// Appends only the parameters, without the introducer or the final 'm', so that SetPen can join
// both colours in one sequence. With 16 colours, token 12 as foreground gives 90 + 4 = 94; in full
// colour 0xFF8000 gives 38;2;255;128;0.
void TerminalRenderer::AppendColour(bool foreground, std::uint32_t token, std::string& out) const {
  if (colours_ == ColourMode::kAnsi16 || colours_ == ColourMode::kConsole16) {
    // 30..37 and 40..47; the bright ones 90..97 and 100..107.
    constexpr std::uint32_t kBright = 8;
    const int first = token < kBright ? (foreground ? 30 : 40) : (foreground ? 90 : 100);
    AppendNumber(first + static_cast<int>(token % kBright), out);
    return;
  }
  out += foreground ? "38" : "48";
  if (colours_ == ColourMode::kXterm256) {
    out += ";5;";
    AppendNumber(static_cast<int>(token), out);
    return;
  }
  out += ";2;";
  AppendNumber(static_cast<int>(token >> 16), out);
  out += ';';
  AppendNumber(static_cast<int>((token >> 8) & 0xFF), out);
  out += ';';
  AppendNumber(static_cast<int>(token & 0xFF), out);
}

// An empty foreground means that the caller does not care, as for a space, and leaves the pen's
// foreground alone. The background is brought to background_ whenever it differs, so Render must
// set that first.
void TerminalRenderer::SetPen(std::optional<std::uint32_t> foreground, std::string& out) {
  const bool set_foreground = foreground.has_value() && foreground != pen_foreground_;
  const bool set_background = pen_background_ != background_;
  if (!set_foreground && !set_background) return;
  out += kCsi;
  if (set_foreground) {
    AppendColour(true, *foreground, out);
    pen_foreground_ = foreground;
    if (set_background) out += ';';
  }
  if (set_background) {
    AppendColour(false, background_, out);
    pen_background_ = background_;
  }
  out += 'm';
}

// Picks the shortest way to a cell, counted from 0, by the bytes each sequence takes. From column
// 5 to 9 in row 10, a full position (11;10H) takes 8 bytes and a step forward (4C) takes 4. With
// cursor_row_ empty neither shortcut matches, so the full position is sent.
void TerminalRenderer::MoveTo(int row, int column, std::string& out) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  enum class Move { kPosition, kForward, kToColumn, kNextLine };
  Move move = Move::kPosition;
  if (cursor_row_ == row) {
    const std::size_t position =
        3 + NumberDigits(row + 1) + (column > 0 ? 1 + NumberDigits(column + 1) : 0);
    const bool forward = column > cursor_column_;
    const std::size_t along =
        forward ? 3 + CountDigits(column - cursor_column_) : 3 + CountDigits(column + 1);
    if (along < position) move = forward ? Move::kForward : Move::kToColumn;
  } else if (cursor_row_ == row - 1 && column == 0) {
    move = Move::kNextLine;  // two bytes, shorter than any sequence
  }
  switch (move) {
    case Move::kPosition:
      if (column > 0) {
        AppendCsi({row + 1, column + 1}, 'H', out);
      } else {
        AppendCsi({row + 1}, 'H', out);
      }
      break;
    case Move::kForward:
      AppendSequence(column - cursor_column_, 'C', out);
      break;
    case Move::kToColumn:
      AppendSequence(column + 1, 'G', out);
      break;
    case Move::kNextLine:
      out += "\r\n";
      break;
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

// Blanks all get colour 0, so that a blank whose attribute changes still compares equal and is not
// sent again.
TerminalRenderer::Shown TerminalRenderer::WantedFor(PictureCell cell) const {
  return reader_.IsBlank(cell.code) ? Shown{kBlankCode, 0} : Shown{cell.code, tokens_[cell.colour]};
}

void TerminalRenderer::ReadPicture(const Vga& vga, const ScrollsAfter& scrolls) {
  // Another picture, or one set back, is read afresh.
  const bool fresh = read_from_ != &vga || vga.version() < read_version_;
  // Tokens are worked out again before any cell is read, since WantedFor looks colours up in them.
  // New colours also send each cell through WantedFor below, even where its character was not
  // written.
  const bool new_colours = fresh || vga.dac_version() != tokens_version_;
  if (new_colours) {
    const auto dac = vga.dac();
    for (int i = 0; i < kDacEntries; ++i) tokens_[i] = Token(EightBitColour(dac[i]));
    tokens_version_ = vga.dac_version();
  }
  const bool follow = !fresh && scrolls.complete;
  if (follow) {
    // Repeats the adapter's scrolls on the stored cells, in the order reported. Rows go from the
    // top down, so each source is copied before it is overwritten: with top 5, bottom 10 and 2
    // lines, rows 5 to 8 take 7 to 10, and rows 9 and 10 keep their old cells until the loop below
    // reads them.
    for (const TextScroll& scroll : scrolls) {
      for (int row = scroll.top; row <= scroll.bottom - scroll.lines; ++row) {
        const int to = row * kCellColumns + scroll.left;
        const int from = to + scroll.lines * kCellColumns;
        const int count = scroll.right - scroll.left + 1;
        std::copy_n(picture_.begin() + from, count, picture_.begin() + to);
        std::copy_n(wanted_.begin() + from, count, wanted_.begin() + to);
      }
      // The whole region is marked because wanted_ has moved while shown_ has not; the comparison
      // below would not notice the moved cells.
      for (int row = scroll.top; row <= scroll.bottom; ++row) changed_rows_[row] = true;
    }
  }
  if (fresh || vga.version() != read_version_) {
    for (int row = 0; row < kCellRows; ++row) {
      if (!fresh && !new_colours && vga.row_version(row) <= read_version_) continue;
      for (int column = 0; column < kCellColumns; ++column) {
        const int i = row * kCellColumns + column;
        // Where the scrolls were followed the copied cells are already right, so the content's
        // version decides what is read again; otherwise the cell's own version does.
        const std::uint64_t version =
            follow ? vga.content_version(row, column) : vga.cell_version(row, column);
        const bool written = fresh || version > read_version_;
        if (written) picture_[i] = reader_.Read(vga.pixels(), column, row);
        if (!written && !new_colours) continue;
        const Shown cell = WantedFor(picture_[i]);
        if (cell != wanted_[i]) {
          wanted_[i] = cell;
          changed_rows_[row] = true;
        }
      }
    }
  }
  read_from_ = &vga;
  read_version_ = vga.version();
}

void TerminalRenderer::Render(const Vga& vga, TerminalSize size, std::string& out) {
  // The scrolls since the picture read last, as the adapter reports them.
  const ScrollsAfter scrolls = read_from_ == &vga && vga.version() >= read_version_
                                   ? vga.ScrollsSince(read_version_)
                                   : ScrollsAfter{.complete = false};
  // This moves read_version_ on, so the scrolls had to be asked for before it.
  ReadPicture(vga, scrolls);
  const ShownCells& wanted = wanted_;
  const std::uint32_t background = tokens_[0];
  // Blanks are painted in the background, so a new colour for entry 0 touches the whole grid and
  // is handled like a new size: clear, forget pen and cursor, and mark all rows.
  if (!valid_ || size != size_ || background != background_) {
    // Cleared in the terminal's own colours: outside the grid stays as it was found.
    out += kClearInDefaultPen;
    shown_.fill(Shown{});
    pen_foreground_.reset();
    pen_background_.reset();
    cursor_row_.reset();
    valid_ = true;
    size_ = size;
    layout_ = LayoutFor(size);
    background_ = background;
    changed_rows_.fill(true);
  } else if (scrolls.complete && !scrolls.empty()) {
    ScrollIfCheaper(wanted, scrolls, out);
  }
  Paint(wanted, out);
}

void TerminalRenderer::ScrollIfCheaper(const ShownCells& wanted, const ScrollsAfter& scrolls,
                                       std::string& out) {
  const int rows = layout_.rows;
  // Terminal scroll regions span the full width, and need at least two rows.
  if (layout_.columns != kCellColumns || rows < 2) return;
  // Scrolls of the same rows across the whole grid add up; others are drawn.
  const TextScroll& first = *scrolls.begin();
  int lines = 0;
  for (const TextScroll& scroll : scrolls) {
    if (scroll.top != first.top || scroll.bottom != first.bottom || scroll.left != 0 ||
        scroll.right != kCellColumns - 1) {
      return;
    }
    lines += scroll.lines;
  }
  const int top = first.top;
  const int bottom = std::min(first.bottom, rows - 1);
  // No shown row would survive such a scroll, so painting does the work alone.
  if (top + lines > bottom) return;
  // A grid as wide as the terminal scrolls in the grid's own pen, so that on
  // a terminal that erases in the pen the lines come in as the grid's blanks.
  // Otherwise they come in blank in the terminal's own colours (outside the
  // grid as well), and such a terminal then erases the grid's columns of
  // each new line in the grid's background.
  const bool whole_width = layout_.left == 0 && layout_.columns == size_.columns;
  const bool erase_grid_columns = erases_in_pen_ && !whole_width;
  const Shown come_in = erases_in_pen_ ? Shown{kBlankCode, 0} : Shown{};
  const auto changed_in = [&](int row, const Shown* shown) {
    int count = 0;
    for (int column = 0; column < kCellColumns; ++column) {
      const Shown now = wanted[static_cast<std::size_t>(row) * kCellColumns + column];
      if (now != (shown != nullptr ? shown[column] : come_in)) ++count;
    }
    return count;
  };
  // The cells to paint as the terminal is, and once it has scrolled.
  int cost = 0;
  // Both costs count cells to paint. If 200 cells differ now and 30 would after scrolling one
  // line, the scroll costs 4 + 30, plus 1 if the line must be erased, and wins. A tie goes to
  // painting.
  int cost_scrolled = kScrollCost + (erase_grid_columns ? lines : 0);
  for (int row = top; row <= bottom; ++row) {
    const Shown* here = shown_.data() + static_cast<std::ptrdiff_t>(row) * kCellColumns;
    cost += changed_in(row, here);
    const std::ptrdiff_t below = static_cast<std::ptrdiff_t>(lines) * kCellColumns;
    cost_scrolled += changed_in(row, row + lines <= bottom ? here + below : nullptr);
  }
  if (cost_scrolled >= cost) return;
  const int region_top = layout_.top + top;
  const int region_bottom = layout_.top + bottom;
  // The pen must be settled before the line feeds, because it colours the incoming lines on a
  // terminal that erases in the pen. After the default pen neither colour matches a token, so both
  // are forgotten.
  if (erases_in_pen_ && whole_width) {
    SetPen(std::nullopt, out);
  } else {
    out += kDefaultPen;
    pen_foreground_.reset();
    pen_background_.reset();
  }
  // Setting the region also moves the cursor, hence the reset. Line feeds scroll only from the
  // region's bottom row, so the cursor goes there first.
  AppendCsi({region_top + 1, region_bottom + 1}, 'r', out);
  cursor_row_.reset();
  MoveTo(region_bottom, 0, out);
  out.append(static_cast<std::size_t>(lines), '\n');
  out += kWholeScreenScrolls;  // the cursor goes to the top left
  cursor_row_ = 0;
  cursor_column_ = 0;
  if (erase_grid_columns) {
    // The pen of the first glyph the new lines want, for the erase and it.
    std::optional<std::uint32_t> foreground;
    for (int i = (bottom - lines + 1) * kCellColumns; i < (bottom + 1) * kCellColumns; ++i) {
      if (wanted[i].code != kBlankCode) {
        foreground = wanted[i].colour;
        break;
      }
    }
    // Even with no glyph found, this sets the grid's background, which the erase below fills with.
    SetPen(foreground, out);
    for (int row = region_bottom - lines + 1; row <= region_bottom; ++row) {
      MoveTo(row, layout_.left, out);
      AppendSequence(kCellColumns, 'X', out);  // erases without moving the cursor
    }
  }
  // Makes shown_ agree with the scrolled terminal, again from the top down so that no source row
  // is lost. The rows are marked so that Paint looks for what the scroll left wrong.
  for (int row = top; row <= bottom; ++row) {
    changed_rows_[row] = true;
    for (int column = 0; column < kCellColumns; ++column) {
      const int i = row * kCellColumns + column;
      shown_[i] = row + lines <= bottom ? shown_[i + lines * kCellColumns] : come_in;
    }
  }
}

// Skips unmarked rows without comparing them, so whatever changes wanted_ or shown_ must mark the
// row. Cells cut off by a small terminal are not painted; a new size marks all rows again.
void TerminalRenderer::Paint(const ShownCells& wanted, std::string& out) {
  for (int row = 0; row < layout_.rows; ++row) {
    if (!changed_rows_[row]) continue;
    for (int column = 0; column < layout_.columns; ++column) {
      const int i = row * kCellColumns + column;
      const Shown cell = wanted[i];
      if (cell == shown_[i]) continue;
      const int terminal_column = layout_.left + column;
      MoveTo(layout_.top + row, terminal_column, out);
      if (cell.code == kBlankCode) {
        SetPen(std::nullopt, out);
        out += ' ';
      } else {
        SetPen(cell.colour, out);
        AppendUtf8(Cp437ToUnicode(cell.code), out);
      }
      // Recorded cell by cell, so that shown_ follows the bytes already appended.
      shown_[i] = cell;
      // At the last column the cursor stays put, or waits to wrap: unknown.
      if (terminal_column + 1 >= size_.columns) {
        cursor_row_.reset();
      } else {
        ++cursor_column_;
      }
    }
  }
  // Rows below the layout lose their marks too; they can only come into view through a new size,
  // which sets them again.
  changed_rows_.fill(false);
}

}  // namespace velmox::platform
