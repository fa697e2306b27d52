/*
 * Keeps the one TextScreen and changes its mode, pages and text colour. The state is filled from
 * the start-up record once in each run, and the first operation that touches the display also
 * performs the mode switch or scroll that start-up left owing. SetScreenMode goes through that
 * full step, while SetTextColour only adopts the state and so causes no switch or scroll. Refused
 * arguments end in a fatal run error.
 */
#include <algorithm>
#include <array>

#include "console/palette.h"
#include "console/screen_state.h"
#include "console/text_screen.h"
#include "frame/frame.h"
#include "frame/startup_state.h"
#include "platform/machine.h"

namespace velmox::console {

namespace {

constexpr std::size_t kMostModeArguments = 4;

// The TextScreen, owned by the console alone.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
TextScreen text_screen;

// An absent argument passes; each caller supplies its own default.
bool OutsideByte(const OptionalArg& argument) {
  return argument.has_value() && (*argument < 0 || *argument > 255);
}

// Callers count on this not returning: with five arguments, SetScreenMode would otherwise copy
// past the end of its array.
void Refuse() { frame::RaiseFatal(frame::kIllegalFunctionCall); }

// The screen as the start mode leaves it: its geometry, the TextWindow above
// its last row, the cursor where the adapter has it.
TextScreen AdoptedScreen(const frame::StartupState& startup) {
  // Fields not set below keep their defaults, so a new run starts with redirected column 1 and,
  // outside mode 13, text colour 7.
  TextScreen screen;
  screen.mode = startup.start_mode;
  screen.colour_switch = startup.colour_flag ? 1 : 0;
  screen.active_page = startup.page;
  screen.visual_page = startup.page;
  if (startup.start_mode == kMode13.mode_number) {
    screen.columns = kMode13.columns;
    screen.rows = kMode13.rows;
    screen.text_colour = kMode13.initial_text_colour;
    screen.highest_page = kMode13.highest_page;
  } else {
    screen.columns = startup.columns;
    screen.rows = startup.rows;
    screen.highest_page = 7;
  }
  screen.window_top = 1;
  screen.window_bottom = screen.rows - 1;
  return screen;
}

void TakeCursorFromAdapter(TextScreen& screen) {
  const platform::CursorPosition at = internal::Adapter().cursor(screen.active_page);
  screen.cursor = TextCursor{at.row + 1, at.column + 1};
}

bool Mode13Available() {
  const platform::FunctionalityInfo info = frame::Machine().QueryFunctionality();
  return info.answered && info.mode13_supported &&
         (info.vga_is_active_display || info.colour_display);
}

}  // namespace

namespace internal {

TextScreen& MutableScreen() { return text_screen; }

platform::Vga& Adapter() { return frame::Machine().vga(); }

void AdoptStartMode() {
  const frame::StartupState& startup = frame::Startup();
  // The run number makes this happen once in each run; adopting again would throw away the cursor
  // and colours set since. The untouched state carries run 0, so a run numbered 0 would adopt
  // nothing.
  if (text_screen.run == startup.run) return;
  text_screen = AdoptedScreen(startup);
  text_screen.run = startup.run;
  TakeCursorFromAdapter(text_screen);
}

void DeferredStartUp() {
  const frame::StartupState& startup = frame::Startup();
  if (startup.console_used) return;
  frame::MarkConsoleUsed();
  // Must come before the scroll, which uses the adopted fill colour.
  AdoptStartMode();
  platform::Vga& vga = Adapter();
  if (startup.owes_mode_switch) frame::Machine().SetVideoMode(startup.hardware_mode);
  if (startup.owes_scroll && !startup.owes_mode_switch) {
    // Rows 0 to rows - 2, counted from 0: with 25 rows, 0 to 23, which leaves the bottom row
    // alone.
    vga.ScrollUp(1, text_screen.fill_colour, 0, 0, static_cast<std::uint8_t>(startup.rows - 2),
                 static_cast<std::uint8_t>(startup.columns - 1));
  }
  // Read again because the state may have been adopted earlier, and the switch above may have
  // moved the adapter's cursor.
  TakeCursorFromAdapter(text_screen);
}

}  // namespace internal

const TextScreen& Screen() { return text_screen; }

void SetScreenMode(std::initializer_list<OptionalArg> arguments) {
  internal::DeferredStartUp();
  if (arguments.size() == 0 || arguments.size() > kMostModeArguments) Refuse();
  if (std::any_of(arguments.begin(), arguments.end(), OutsideByte)) Refuse();

  std::array<OptionalArg, kMostModeArguments> given{};
  std::copy(arguments.begin(), arguments.end(), given.begin());
  const OptionalArg& mode_argument = given[0];
  const OptionalArg& colour_argument = given[1];
  const OptionalArg& active_argument = given[2];
  const OptionalArg& visual_argument = given[3];

  const std::int16_t mode = mode_argument.value_or(text_screen.mode);
  // An absent colour switch means 0, not the current value; any nonzero value counts as 1.
  const std::uint8_t colour_switch = colour_argument.value_or(0) != 0 ? 1 : 0;
  auto active = static_cast<std::uint8_t>(active_argument.value_or(text_screen.active_page));
  // An absent visual page follows the active page if that was given, and otherwise stays as it is.
  auto visual = static_cast<std::uint8_t>(
      visual_argument.value_or(active_argument.value_or(text_screen.visual_page)));

  // Asking for what is already set does nothing, even in a mode other than 13, and the picture
  // stays.
  if (mode == text_screen.mode && colour_switch == text_screen.colour_switch &&
      active == text_screen.active_page && visual == text_screen.visual_page) {
    return;
  }
  // With no page given both return to 0. This follows the comparison above, so that a repeat of
  // the current mode is still seen as no change.
  if (!active_argument && !visual_argument) active = visual = 0;
  if (mode != kMode13.mode_number || !Mode13Available()) Refuse();

  const TextScreen previous = text_screen;
  text_screen.mode = kMode13.mode_number;
  text_screen.colour_switch = colour_switch;
  text_screen.highest_page = kMode13.highest_page;
  text_screen.text_colour = kMode13.initial_text_colour;
  text_screen.fill_colour = kMode13.fill_colour;
  // The highest page is 0, so any other page is refused, after the fields already changed are put
  // back.
  if (active > kMode13.highest_page || visual > kMode13.highest_page) {
    text_screen = previous;
    Refuse();
  }
  text_screen.columns = kMode13.columns;
  text_screen.rows = kMode13.rows;
  text_screen.window_top = 1;
  text_screen.window_bottom = kMode13.rows - 1;

  platform::Vga& vga = internal::Adapter();
  // The adapter is switched, and the screen and palette reset, only when a mode was named and the
  // hardware is not in it yet.
  if (mode_argument && vga.mode() != kMode13.hardware_mode) {
    frame::Machine().SetVideoMode(kMode13.hardware_mode);
    text_screen.cursor = TextCursor{1, 1};
    vga.SetCursor(0, platform::CursorPosition{static_cast<std::uint8_t>(kMode13.rows - 1), 0});
    vga.WriteCharAttr(' ', kMode13.fill_colour, 0, kMode13.columns);
    // Back to the top left after blanking the bottom row, since the cursor is read from the
    // adapter at the end.
    vga.SetCursor(0, platform::CursorPosition{0, 0});
    vga.LoadDac(0, DefaultPalette());
  }
  text_screen.active_page = active;
  text_screen.visual_page = visual;
  vga.SetActivePage(active);
  TakeCursorFromAdapter(text_screen);
}

void SetTextColour(std::initializer_list<OptionalArg> arguments) {
  internal::AdoptStartMode();
  const auto* argument = arguments.begin();
  if (argument != arguments.end()) {
    if (OutsideByte(*argument)) Refuse();
    if (argument->has_value()) text_screen.text_colour = static_cast<std::uint8_t>(**argument);
    ++argument;
  }
  // A second argument is refused even when it is absent; an empty list or an absent first one
  // leaves the colour alone.
  if (argument != arguments.end()) Refuse();
}

}  // namespace velmox::console
