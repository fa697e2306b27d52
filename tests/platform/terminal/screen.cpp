/*
 * Keeps the two sides that the renderer tests compare: a terminal emulated by libvterm, which
 * interprets the bytes sent, and a picture drawn on an emulated VGA, with a copy of each cell's
 * code and colour beside it. Mismatches() works out from that copy and the current palette what
 * each terminal cell should show, and reports the cells that differ. StrayControls() looks at the
 * bytes themselves, since a control byte can do harm without leaving a trace in the cells. Both
 * return an empty string when there is nothing to report.
 */
#include "platform/terminal/screen.h"

#include <vterm.h>

#include <sstream>

#include "platform/pc/cp437.h"

namespace velmox::platform::testing {

namespace {

// `user` is the address given to vterm_screen_set_callbacks() and must point to a bool. Returning
// 1 tells libvterm that the property was handled.
int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    *static_cast<bool*>(user) = value->boolean != 0;
  }
  return 1;
}

}  // namespace

TerminalScreen::TerminalScreen(int columns, int rows)
    : vterm_(vterm_new(rows, columns)), columns_(columns), rows_(rows) {
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer to the table and doesn't copy it.
  static const VTermScreenCallbacks callbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = OnTermProp,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  // libvterm also keeps the address of `cursor_visible_`, so the object must stay where it is
  // while the emulator lives. Setting the callbacks before the reset lets the cursor state that
  // the reset reports arrive there.
  vterm_screen_set_callbacks(screen_, &callbacks, &cursor_visible_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

// This frees `screen_` too, which belongs to the emulator and must not be freed on its own.
TerminalScreen::~TerminalScreen() { vterm_free(vterm_); }

void TerminalScreen::Feed(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void TerminalScreen::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vterm_, rows, columns);
}

ScreenCell TerminalScreen::At(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{.row = row, .col = column}, &cell);
  ScreenCell result;
  // A cell that was erased or not yet written holds 0, which looks the same as a space.
  result.character = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  // libvterm marks a default colour with a flag beside its value, so such a cell may carry an RGB
  // value as well. Callers have to look at the flag before they trust the colour.
  result.default_foreground = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
  result.default_background = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
  if (VTERM_COLOR_IS_INDEXED(&cell.fg)) result.foreground_index = cell.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&cell.bg)) result.background_index = cell.bg.indexed.idx;
  if (VTERM_COLOR_IS_RGB(&cell.fg)) {
    result.foreground = {cell.fg.rgb.red, cell.fg.rgb.green, cell.fg.rgb.blue};
  }
  if (VTERM_COLOR_IS_RGB(&cell.bg)) {
    result.background = {cell.bg.rgb.red, cell.bg.rgb.green, cell.bg.rgb.blue};
  }
  return result;
}

std::u32string TerminalScreen::Text(int column, int row, int count) const {
  std::u32string text;
  for (int i = 0; i < count; ++i) text += At(column + i, row).character;
  return text;
}

int TerminalScreen::cursor_row() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row;
}

int TerminalScreen::cursor_column() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col;
}

TextPicture::TextPicture() {
  vga_.SetMode(kGraphicsMode320x200);
  SetColour(kCyan, {0, 42, 42});
  SetColour(kRed, {42, 0, 0});
  SetColour(kGrey, {21, 21, 21});
  SetColour(kYellow, {63, 63, 21});
  SetColour(kWhite, {63, 63, 63});
}

// No cell is touched: Mismatches() reads the palette when it compares, so cells already drawn are
// expected in the new colour from then on.
void TextPicture::SetColour(std::uint8_t index, DacEntry colour) {
  const std::array<DacEntry, 1> entries = {colour};
  vga_.LoadDac(index, entries);
}

// The cursor has to be set first, as WriteCharAttr() takes no position. The copy is updated along
// with the adapter, or Mismatches() would expect an old cell. Row and column index the arrays
// directly, so they must lie within the grid.
void TextPicture::Put(int row, int column, std::uint8_t code, std::uint8_t colour) {
  vga_.SetCursor(0, {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)});
  vga_.WriteCharAttr(code, colour, 0, 1);
  codes_[row][column] = code;
  colours_[row][column] = colour;
}

// The text doesn't wrap, so it has to end by the last column.
void TextPicture::Print(int row, int column, std::string_view text, std::uint8_t colour) {
  for (const char c : text) Put(row, column++, static_cast<std::uint8_t>(c), colour);
}

void TextPicture::ScrollUp(int top, int bottom) {
  vga_.ScrollUp(1, 0, static_cast<std::uint8_t>(top), 0, static_cast<std::uint8_t>(bottom),
                kCellColumns - 1);
  // Runs downwards so that each row is read before it is overwritten. For rows 5 to 10, rows 5 to
  // 9 take over 6 to 10 and row 10 is cleared; code 0 counts as blank in Mismatches().
  for (int row = top; row < bottom; ++row) {
    codes_[row] = codes_[row + 1];
    colours_[row] = colours_[row + 1];
  }
  codes_[bottom].fill(0);
  colours_[bottom].fill(0);
}

void TextPicture::DrawTitle() {
  Put(2, 4, 0xC9, kCyan);
  Put(2, 35, 0xBB, kCyan);
  Put(8, 4, 0xC8, kCyan);
  Put(8, 35, 0xBC, kCyan);
  for (int column = 5; column < 35; ++column) {
    Put(2, column, 0xCD, kCyan);
    Put(8, column, 0xCD, kCyan);
  }
  for (int row = 3; row < 8; ++row) {
    Put(row, 4, 0xBA, kCyan);
    Put(row, 35, 0xBA, kCyan);
  }
  Print(4, 17, "VELMOX", kYellow);
  Print(6, 11, "a demo in 40 x 25", kWhite);
  Print(12, 8, "Press any key to start", kGrey);
  // Glyphs of control codes, DEL, shades and letters of the upper half.
  const std::uint8_t glyphs[] = {0x01, 0x07, 0x0A, 0x0D, 0x1B, 0x7F, 0xB0,
                                 0xB1, 0xB2, 0xDB, 0x82, 0xE1, 0x03, 0x9B};
  int column = 2;
  // The glyphs land on every other column from 4 to 30. Code 0x9B matters here because the same
  // value as a raw control would start a terminal sequence.
  for (const std::uint8_t code : glyphs) Put(16, column++ * 2, code, kRed);
  Print(24, 0, "(c) 1994", kGrey);
  // The last cell of the grid, which on a 40x25 terminal is also the corner where a careless write
  // can wrap and scroll the screen.
  Put(24, 39, 0xFE, kYellow);
}

std::string Mismatches(const TerminalScreen& screen, TextPicture& picture, ColourMode colours) {
  std::ostringstream report;
  int reported = 0;
  const auto dac = picture.vga().dac();
  const GridLayout layout = LayoutFor(TerminalSize{screen.columns(), screen.rows()});
  const Rgb background = EightBitColour(dac[0]);
  for (int y = 0; y < screen.rows(); ++y) {
    for (int x = 0; x < screen.columns(); ++x) {
      const ScreenCell cell = screen.At(x, y);
      const int row = y - layout.top;
      const int column = x - layout.left;
      const bool in_grid = row >= 0 && row < layout.rows && column >= 0 && column < layout.columns;
      std::string wrong;
      if (!in_grid) {
        // The foreground isn't compared, as a space doesn't show it; the same goes for blank cells
        // inside the grid.
        if (cell.character != U' ' || !cell.default_background) wrong = "outside the grid";
      } else {
        const std::uint8_t code = picture.code(row, column);
        // Code page 437 has a no-break space at 0xFF; it and code 0 are expected as a plain space.
        const bool blank = code == 0 || code == 0x20 || code == 0xFF;
        const char32_t glyph = blank ? U' ' : Cp437ToUnicode(code);
        const Rgb foreground = EightBitColour(dac[picture.colour(row, column)]);
        if (cell.character != glyph) wrong = "glyph";
        if (colours == ColourMode::kTrueColour) {
          // An index of 0 or more means that the cell was coloured from a palette, which is wrong
          // in true colour even if it looks alike.
          if (cell.default_background || cell.background_index >= 0 ||
              cell.background != background) {
            wrong += " background";
          }
          if (!blank && (cell.default_foreground || cell.foreground_index >= 0 ||
                         cell.foreground != foreground)) {
            wrong += " foreground";
          }
        } else if (colours == ColourMode::kAnsi16) {
          if (cell.background_index != AnsiColour(background)) wrong += " background";
          if (!blank && cell.foreground_index != AnsiColour(foreground)) wrong += " foreground";
        } else {
          const auto index = [colours](Rgb colour) -> int {
            return colours == ColourMode::kConsole16
                       ? NearestConsoleColour(colour, DefaultConsolePalette())
                       : NearestXtermColour(colour);
          };
          if (cell.background_index != index(background)) wrong += " background";
          if (!blank && cell.foreground_index != index(foreground)) wrong += " foreground";
        }
      }
      // The counter moves only for wrong cells, but beyond the fifth too: 12 of them give five
      // lines and "and 7 more". std::dec has to follow, since std::hex would stick to the next
      // coordinates.
      if (!wrong.empty() && reported++ < 5) {
        report << "cell at terminal column " << x << " row " << y << ": " << wrong << " (shows U+"
               << std::hex << static_cast<std::uint32_t>(cell.character) << std::dec << ")\n";
      }
    }
  }
  if (reported > 5) report << "and " << reported - 5 << " more\n";
  return report.str();
}

std::string StrayControls(std::string_view bytes) {
  std::size_t i = 0;
  // `i` is captured by reference, so the message names the position reached when the offence is
  // found.
  const auto offence = [&](const char* what) {
    return std::string(what) + " at byte " + std::to_string(i);
  };
  while (i < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte == 0x1B) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return offence("ESC without [");
      i += 2;
      // Private modes carry a question mark: in ESC [ ? 25 l it is passed here, then the digits,
      // and `l` ends the sequence.
      if (i < bytes.size() && bytes[i] == '?') ++i;
      while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
      if (i >= bytes.size() || bytes[i] < 0x40 || bytes[i] > 0x7E) {
        return offence("unfinished sequence");
      }
      ++i;
    } else if ((byte < 0x20 && byte != '\r' && byte != '\n') || byte == 0x7F) {
      return offence("control byte");
    } else if (byte < 0x80) {
      ++i;
    } else {
      // UTF-8: two or three bytes for the glyphs of code page 437.
      const int length = byte >= 0xE0 ? 3 : 2;
      // Refuses stray continuation bytes (0x80 to 0xBF), the overlong starts 0xC0 and 0xC1, and
      // four-byte forms, which these glyphs don't need.
      if (byte < 0xC2 || byte > 0xEF || i + length > bytes.size()) return offence("bad UTF-8");
      // Keeps the payload bits of the first byte, to which each further byte adds six: E2 86 90
      // gives 0x2, then 0x86, then 0x2190, the left arrow.
      char32_t c = byte & (length == 3 ? 0x0F : 0x1F);
      for (int k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) return offence("bad UTF-8");
        c = (c << 6) | (next & 0x3F);
      }
      // C2 9B is well-formed UTF-8 for U+009B, yet a terminal may take it for ESC [, so decoding
      // is needed to find it.
      if (c < 0xA0) return offence("C1 control");
      i += length;
    }
  }
  return {};
}

}  // namespace velmox::platform::testing
