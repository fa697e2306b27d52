#pragma once

// What the console tests share: running a piece of code as the program's
// module, putting the cursor where a case starts, and small views of the
// pixels (support/screen_cells.h reads the glyph and colour of each cell).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/screen_state.h"
#include "console/text_screen.h"
#include "frame/frame.h"
#include "platform/pc/vga.h"
#include "support/program_fixture.h"
#include "support/screen_cells.h"

namespace velmox::console {

inline void PrintTo(const TextCursor& cursor, std::ostream* out) {
  *out << "(row " << cursor.row << ", column " << cursor.column << ")";
}

}  // namespace velmox::console

namespace velmox::testing {

inline constexpr int kGridColumns = 40;
inline constexpr int kGridRows = 25;
inline constexpr int kCellSize = 8;

using Pixels = std::vector<std::uint8_t>;

inline void PrintTo(const Cell& cell, std::ostream* out) {
  *out << "(code " << int{cell.code} << ", colour " << int{cell.colour} << ")";
}

// The pixels of character rows first..last (from 1), all columns.
inline Pixels RowPixels(std::span<const std::uint8_t> pixels, int first, int last) {
  const auto begin =
      pixels.begin() + (std::ptrdiff_t{first - 1} * kCellSize * platform::kScreenWidth);
  const auto end = pixels.begin() + (std::ptrdiff_t{last} * kCellSize * platform::kScreenWidth);
  return Pixels(begin, end);
}

inline bool AllZero(std::span<const std::uint8_t> pixels) {
  return std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0; });
}

// Names the cases of a table by their `name` field.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

// Shows a case of a table by its name when a test fails.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Runs a test's own code as the program's module, on the fake machine of
// ProgramTest. Standard input is not the console by default, so that a fatal
// error ends without waiting at the prompt for a key.
class ConsoleTest : public ProgramTest {
 protected:
  ConsoleTest() { dos.stdin_is_console = false; }

  // Runs `body` from program start, then ends the program normally; returns
  // the exit status.
  int RunBody(std::function<void()> body) {
    Body() = std::move(body);
    const int status = Run([] {
      Body()();
      frame::EndProgram();
    });
    Body() = nullptr;
    return status;
  }

  // The same, with the screen first switched to mode 13.
  int RunInMode13(const std::function<void()>& body) {
    return RunBody([&body] {
      console::SetScreenMode({13});
      body();
    });
  }

  Pixels PixelsNow() const {
    const auto pixels = machine.vga().pixels();
    return Pixels(pixels.begin(), pixels.end());
  }

  std::vector<platform::DacEntry> DacNow() const {
    const auto dac = machine.vga().dac();
    return {dac.begin(), dac.end()};
  }

  // Every row r shows the letter 'A' + r - 1 in colour r from column 1 to 40,
  // drawn straight onto the adapter; the cursor does not move.
  void FillRows() {
    platform::Vga& vga = machine.vga();
    for (int row = 1; row <= kGridRows; ++row) {
      vga.SetCursor(0, {static_cast<std::uint8_t>(row - 1), 0});
      vga.WriteCharAttr(static_cast<std::uint8_t>('A' + row - 1), static_cast<std::uint8_t>(row), 0,
                        kGridColumns);
    }
  }

  static std::string FilledRowText(int row) { return std::string(kGridColumns, 'A' + row - 1); }

  // Puts the text cursor where a case starts (row 1..25, column 1..41).
  static void PlaceCursor(int row, int column) {
    console::internal::MutableScreen().cursor = console::TextCursor{row, column};
  }

  static console::TextCursor Cursor() { return console::Screen().cursor; }

  // The run ended with "Illegal function call" on standard output.
  void ExpectIllegalFunctionCall(int status) const {
    EXPECT_EQ(status, frame::kIllegalFunctionCall);
    EXPECT_EQ(dos.StdoutText(), "\r\nIllegal function call\r\n");
  }

 private:
  static std::function<void()>& Body() {
    static std::function<void()> body;
    return body;
  }
};

}  // namespace velmox::testing
