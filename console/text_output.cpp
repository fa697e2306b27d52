#include "console/text_output.h"

#include <algorithm>

#include "console/screen_state.h"
#include "console/text_screen.h"
#include "frame/startup_state.h"

namespace velmox::console {

namespace {

constexpr std::uint8_t kLineEnd = 13;

int CurrentColumn(bool on_screen) {
  return on_screen ? Screen().cursor.column : Screen().redirected_column;
}

bool Fits(int column, std::size_t length) {
  return static_cast<long>(column) - 1 + static_cast<long>(length) <= Screen().columns;
}

void Print(std::span<const std::uint8_t> text) {
  // The column and width of this run, also when the print is its first
  // console operation.
  internal::DeferredStartUp();
  const bool on_screen = frame::Startup().stdout_is_console;
  // The empty string always fits, also past the last column of redirected output.
  if (!text.empty() && !Fits(CurrentColumn(on_screen), text.size()) &&
      CurrentColumn(on_screen) > 1) {
    PutChar(kLineEnd);
  }
  const bool printable =
      std::none_of(text.begin(), text.end(), [](std::uint8_t code) { return code < 32; });
  if (on_screen && !text.empty() && printable && Fits(CurrentColumn(on_screen), text.size())) {
    DrawRun(text);
    return;
  }
  for (const std::uint8_t code : text) PutChar(code);
}

}  // namespace

void PrintLine(std::span<const std::uint8_t> text) {
  Print(text);
  PutChar(kLineEnd);
}

void PrintText(std::span<const std::uint8_t> text) { Print(text); }

}  // namespace velmox::console
