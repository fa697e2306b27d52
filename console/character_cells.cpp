/*
 * Carries out character codes on the console: printable codes become glyphs drawn through the
 * adapter, control codes move or clear, and redirected output gets bytes instead. PutChar chooses
 * between these paths, and DrawRun is the shortcut for text already known to fit. The cursor in
 * the shared TextScreen is the one that counts; the adapter's own is set from it just before each
 * glyph. PutChar, DrawRun and ClearScreen run the deferred start-up first, while NewLine and
 * ScrollTextWindow leave that to their callers.
 */
#include <array>

#include "console/screen_state.h"
#include "console/text_screen.h"
#include "frame/frame.h"
#include "frame/startup_state.h"
#include "platform/machine.h"

namespace velmox::console {

namespace {

using internal::Adapter;
using internal::MutableScreen;

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kHome = 11;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kRight = 28;
constexpr std::uint8_t kLeft = 29;
constexpr std::uint8_t kUp = 30;
constexpr std::uint8_t kDown = 31;
constexpr std::uint8_t kSpace = 32;
constexpr int kTabWidth = 8;

// False on the row below the TextWindow, so the arrow codes cannot change rows from there.
bool InWindow(const TextScreen& screen) {
  return screen.cursor.row >= screen.window_top && screen.cursor.row <= screen.window_bottom;
}

// Stops are columns 9, 17, 25, 33 and, on a 40-column row, 41, which is the full-row position.
bool AtTabStop(int column) { return column > 1 && (column - 1) % kTabWidth == 0; }

// The glyph of `code` in the TextColour at the cursor, through the BIOS
// character service; the cursor stays.
void DrawAtCursor(const TextScreen& screen, std::uint8_t code) {
  platform::Vga& vga = Adapter();
  // TextScreen counts rows and columns from 1, the adapter from 0.
  vga.SetCursor(screen.active_page,
                platform::CursorPosition{static_cast<std::uint8_t>(screen.cursor.row - 1),
                                         static_cast<std::uint8_t>(screen.cursor.column - 1)});
  vga.WriteCharAttr(code, screen.text_colour, screen.active_page, 1);
}

void DrawPrintable(std::uint8_t code) {
  TextScreen& screen = MutableScreen();
  // The wrap waits for the next glyph: after 40 characters the cursor rests at column 41, so a
  // line end that follows moves down one row, not two, and a full last row does not scroll early.
  if (screen.cursor.column > screen.columns) NewLine();
  DrawAtCursor(screen, code);
  ++screen.cursor.column;
}

// Rows of the TextWindow to the fill colour; when `bottom_row` too, the row
// below it blanked with spaces in colour 0. The cursor goes home.
void Clear(bool window, bool bottom_row) {
  TextScreen& screen = MutableScreen();
  platform::Vga& vga = Adapter();
  if (window) {
    // A count of 0 lines is the BIOS request to blank the whole rectangle instead of moving it.
    vga.ScrollUp(0, screen.fill_colour, static_cast<std::uint8_t>(screen.window_top - 1), 0,
                 static_cast<std::uint8_t>(screen.window_bottom - 1),
                 static_cast<std::uint8_t>(screen.columns - 1));
  }
  if (bottom_row && screen.rows > screen.window_bottom) {
    vga.SetCursor(screen.active_page,
                  platform::CursorPosition{static_cast<std::uint8_t>(screen.rows - 1), 0});
    vga.WriteCharAttr(kSpace, 0, screen.active_page, static_cast<std::uint16_t>(screen.columns));
  }
  // The cursor goes home even when only the bottom row was blanked.
  screen.cursor = TextCursor{screen.window_top, 1};
}

// Standard output that is not the console: the code as bytes, with a column
// of its own for the fit rule of text output.
void WriteRedirected(std::uint8_t code) {
  TextScreen& screen = MutableScreen();
  static constexpr std::array<std::uint8_t, 2> kLineEnd = {13, 10};
  switch (code) {
    case 0:
      return;
    // Either code writes the full pair 13, 10, so a text holding both gives two line ends.
    case kLineFeed:
    case kCarriageReturn:
      frame::Machine().WriteStdout(kLineEnd);
      screen.redirected_column = 1;
      return;
    default:
      break;
  }
  // Every other code goes out unchanged; bell and the arrow codes also count as one column each.
  frame::Machine().WriteStdout(std::span(&code, 1));
  if (code == kHome || code == kFormFeed) {
    screen.redirected_column = 1;
  } else if (code == kTab) {
    // Advances to the next stop: from column 12 it adds 8 - 11 % 8 = 5 and reaches 17.
    screen.redirected_column += kTabWidth - (screen.redirected_column - 1) % kTabWidth;
  } else {
    ++screen.redirected_column;
  }
}

// Unlike drawing, this never leaves the cursor past the last column: from there it goes to column
// 1 of the next row, or stays put on the window's last row.
void CursorRight(TextScreen& screen) {
  if (screen.cursor.column + 1 <= screen.columns) {
    ++screen.cursor.column;
  } else if (InWindow(screen) && screen.cursor.row != screen.window_bottom) {
    screen.cursor = TextCursor{screen.cursor.row + 1, 1};
  }
}

void CursorLeft(TextScreen& screen) {
  if (screen.cursor.column > 1) {
    --screen.cursor.column;
  } else if (InWindow(screen) && screen.cursor.row != screen.window_top) {
    screen.cursor = TextCursor{screen.cursor.row - 1, screen.columns};
  }
}

}  // namespace

void PutChar(std::uint8_t code) {
  internal::DeferredStartUp();
  if (!frame::Startup().stdout_is_console) {
    WriteRedirected(code);
    return;
  }
  TextScreen& screen = MutableScreen();
  switch (code) {
    case kCarriageReturn:
    case kLineFeed:
      NewLine();
      return;
    case kBell:
      frame::Machine().Bell();
      return;
    case kTab:
      // Spaces are really drawn, so a tab blanks the cells it passes. The test comes after the
      // first space, so a tab at column 9 runs on to 17, and one at column 41 wraps and ends at
      // column 9 of the next row.
      do {
        PutChar(kSpace);
      } while (!AtTabStop(screen.cursor.column));
      return;
    case kHome:
      screen.cursor = TextCursor{screen.window_top, 1};
      return;
    case kFormFeed:
      Clear(true, true);
      return;
    case kRight:
      CursorRight(screen);
      return;
    case kLeft:
      CursorLeft(screen);
      return;
    case kUp:
      if (InWindow(screen) && screen.cursor.row != screen.window_top) --screen.cursor.row;
      return;
    case kDown:
      if (InWindow(screen) && screen.cursor.row != screen.window_bottom) ++screen.cursor.row;
      return;
    default:
      DrawPrintable(code);
      return;
  }
}

void DrawRun(std::span<const std::uint8_t> codes) {
  internal::DeferredStartUp();
  TextScreen& screen = MutableScreen();
  for (const std::uint8_t code : codes) {
    DrawAtCursor(screen, code);
    // A run that fills the row ends one past the last column, leaving the wrap to the next glyph.
    ++screen.cursor.column;
  }
}

void NewLine() {
  TextScreen& screen = MutableScreen();
  screen.cursor.column = 1;
  // A cursor below the window is pulled back first, so that a line end on row 25 scrolls rows 1 to
  // 24 and continues on row 24.
  if (screen.cursor.row > screen.window_bottom) screen.cursor.row = screen.window_bottom;
  if (screen.cursor.row == screen.window_bottom) {
    // The cursor's row stays the same here, because the scroll has moved the text up instead.
    ScrollTextWindow();
  } else {
    ++screen.cursor.row;
  }
}

void ScrollTextWindow() {
  const TextScreen& screen = Screen();
  Adapter().ScrollUp(1, screen.fill_colour, static_cast<std::uint8_t>(screen.window_top - 1), 0,
                     static_cast<std::uint8_t>(screen.window_bottom - 1),
                     static_cast<std::uint8_t>(screen.columns - 1));
}

void ClearScreen(OptionalArg selector) {
  internal::DeferredStartUp();
  // The selector is checked after the deferred start-up, so a refused one has still used the
  // console.
  switch (selector.value_or(0)) {
    case 0:
      Clear(true, true);
      return;
    case 1:
      Clear(false, true);
      return;
    case 2:
      Clear(true, false);
      return;
    default:
      frame::RaiseFatal(frame::kIllegalFunctionCall);
  }
}

}  // namespace velmox::console
