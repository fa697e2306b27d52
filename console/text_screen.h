#pragma once

// The TextScreen: the console in the 320 x 200, 256-colour mode. The mode
// switch and the text colour, the character grid with its cursor, wrap,
// scroll and clear, and the redirected-output target. One state for the whole
// process, owned by the console.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

namespace velmox::console {

// The fixed parameters of a screen mode.
struct ScreenModeInfo {
  std::int16_t mode_number;
  std::uint8_t hardware_mode;
  std::uint8_t columns;
  std::uint8_t rows;
  int pixel_width;
  int pixel_height;
  int highest_colour;
  std::uint8_t fill_colour;
  std::uint8_t initial_text_colour;
  std::uint8_t highest_page;
};

inline constexpr ScreenModeInfo kMode13 = {
    .mode_number = 13,
    .hardware_mode = 0x13,
    .columns = 40,
    .rows = 25,
    .pixel_width = 320,
    .pixel_height = 200,
    .highest_colour = 255,
    .fill_colour = 0,
    .initial_text_colour = 15,
    .highest_page = 0,
};

// Row 1..rows and column 1..columns + 1 of the next character cell; the column
// past the last one means the row is full and the next character wraps.
struct TextCursor {
  int row = 1;
  int column = 1;
  bool operator==(const TextCursor&) const = default;
};

struct TextScreen {
  std::int16_t mode = 0;  // the current screen-mode number
  std::uint8_t colour_switch = 0;
  std::uint8_t active_page = 0;
  std::uint8_t visual_page = 0;
  std::uint8_t highest_page = 0;
  int columns = 80;
  int rows = 25;
  int window_top = 1;  // the TextWindow: the rows that scroll
  int window_bottom = 24;
  std::uint8_t text_colour = 7;
  std::uint8_t fill_colour = 0;
  TextCursor cursor;
  int redirected_column = 1;  // the column of redirected standard output
  std::uint64_t run = 0;      // the run whose start mode this state was adopted from
};

// Read access to the current state.
const TextScreen& Screen();

// An argument that may be absent.
using OptionalArg = std::optional<std::int16_t>;

// Mode, colour switch, active page, visual page; all optional, at least one
// given. Only mode 13 is offered. Refusals are run error 5.
void SetScreenMode(std::initializer_list<OptionalArg> arguments);

// Foreground only: in mode 13 there is no background colour.
void SetTextColour(std::initializer_list<OptionalArg> arguments);

// One character or control code at the cursor; on redirected standard output
// the code is written there instead.
void PutChar(std::uint8_t code);

// Draws a run of codes of 32 and above that fits on the cursor's row. No wrap,
// no scroll, no control codes: the caller guarantees the fit.
void DrawRun(std::span<const std::uint8_t> codes);

// Column 1 of the next row, scrolling the TextWindow on its last row.
void NewLine();

// Rows 2..24 up by one, row 24 filled with colour 0; row 25 untouched.
void ScrollTextWindow();

// Absent or 0: the whole screen; 2: the TextWindow only; 1: row 25 only. The
// cursor goes to row 1, column 1. Any other selector is run error 5.
void ClearScreen(OptionalArg selector = std::nullopt);

}  // namespace velmox::console
