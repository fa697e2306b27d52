// The switch to the 320 x 200, 256-colour mode and the text colour.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/palette.h"
#include "console/screen_probe.h"
#include "console/string.h"
#include "console/text_output.h"
#include "console/text_screen.h"
#include "frame/startup_state.h"

namespace velmox::testing {
namespace {

using console::OptionalArg;
using console::TextCursor;
using Args = std::vector<OptionalArg>;
// Marks a position that is present in the argument list but left empty, which is not the same as a
// shorter list. {14} is accepted as a text colour, while {14, kAbsent} ends with status 5, so the
// tables must be able to express both.
constexpr std::nullopt_t kAbsent = std::nullopt;

// The operations take their arguments as a braced list; a table keeps them in
// a vector.
void SetScreenModeWith(const Args& a) {
  // Each length gets its own braced list because the number of arguments is itself under test: a
  // short list must not be padded with absent entries on its way to the operation.
  switch (a.size()) {
    case 0:
      console::SetScreenMode({});
      return;
    case 1:
      console::SetScreenMode({a[0]});
      return;
    case 2:
      console::SetScreenMode({a[0], a[1]});
      return;
    case 3:
      console::SetScreenMode({a[0], a[1], a[2]});
      return;
    case 4:
      console::SetScreenMode({a[0], a[1], a[2], a[3]});
      return;
    // Reached with five entries or more, so a[4] exists. A sixth entry would be dropped here
    // without notice, and a table row that long would not test what it says.
    default:
      console::SetScreenMode({a[0], a[1], a[2], a[3], a[4]});
      return;
  }
}

void SetTextColourWith(const Args& a) {
  switch (a.size()) {
    case 0:
      console::SetTextColour({});
      return;
    case 1:
      console::SetTextColour({a[0]});
      return;
    // Two entries are the most that a row of TextColourCases has; a third would not reach the
    // operation.
    default:
      console::SetTextColour({a[0], a[1]});
      return;
  }
}

// One row of a parameter table. An empty args stands for a call with no arguments at all.
struct ArgsCase {
  std::string name;
  Args args;
};

// What the tests compare before and after a call.
struct ScreenState {
  Pixels pixels;
  std::vector<platform::DacEntry> dac;
  TextCursor cursor;
  int text_colour = 0;
  int mode = 0;
};

class DisplayModeTest : public ConsoleTest {
 protected:
  // Pixels and palette are read from the adapter as it is at this moment. The end of a run that
  // switched the mode puts text mode back, so a mode 13 state has to be taken inside the body.
  ScreenState StateNow() const {
    return {PixelsNow(), DacNow(), console::Screen().cursor, console::Screen().text_colour,
            console::Screen().mode};
  }

  // Mode 13 with something of everything changed: characters drawn, a colour
  // chosen, one palette entry altered.
  void MakeAPicture() {
    // The switch has to come first: it sets the text colour to 15 and loads the default palette,
    // so a colour or palette entry changed before it would be lost.
    console::SetScreenMode({13});
    console::SetTextColour({99});
    // Seven characters drawn from column 1 leave the cursor at row 1, column 8, the position that
    // SameModeAgain expects.
    console::PrintText(console::Codes("PICTURE"));
    const platform::DacEntry altered[] = {{1, 2, 3}};
    machine.vga().LoadDac(20, altered);
  }
};

TEST_F(DisplayModeTest, SwitchFromTextModeGivesABlackScreenWithTheDefaultPalette) {
  // Every palette entry starts as {63, 0, 63}, so an entry the switch failed to load would stand
  // out. Entries 248 to 255, for instance, would not be black.
  const std::vector<platform::DacEntry> stale(platform::kDacEntries, {63, 0, 63});
  machine.vga().LoadDac(0, stale);
  ScreenState after;
  console::TextScreen screen;
  const int status = RunBody([&] {
    console::SetScreenMode({13});
    after = StateNow();
    screen = console::Screen();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(AllZero(after.pixels));
  EXPECT_EQ(after.dac, std::vector<platform::DacEntry>(console::DefaultPalette().begin(),
                                                       console::DefaultPalette().end()));
  // The comparison above takes its expected values from DefaultPalette() itself and would accept a
  // wrong table. The literal values here and in the loop below pin some entries independently.
  EXPECT_EQ(after.dac[14], (platform::DacEntry{63, 63, 21})) << "the title colour is yellow";
  EXPECT_EQ(after.dac[15], (platform::DacEntry{63, 63, 63})) << "the first colour is white";
  for (int entry = 248; entry <= 255; ++entry) {
    EXPECT_EQ(after.dac[static_cast<std::size_t>(entry)], (platform::DacEntry{0, 0, 0})) << entry;
  }
  EXPECT_EQ(screen.mode, 13);
  EXPECT_EQ(screen.columns, 40);
  EXPECT_EQ(screen.rows, 25);
  EXPECT_EQ(screen.window_top, 1);
  // The text window ends one row above the bottom of the 25-row screen.
  EXPECT_EQ(screen.window_bottom, 24);
  EXPECT_EQ(screen.text_colour, 15);
  EXPECT_EQ(screen.fill_colour, 0);
  EXPECT_EQ(screen.cursor, (TextCursor{1, 1}));
  EXPECT_EQ(screen.active_page, 0);
  EXPECT_EQ(screen.visual_page, 0);
  EXPECT_EQ(display.opens, 1) << "the picture is shown";
  // Read after RunBody has returned, unlike after and screen, so it shows the adapter as the end
  // of the run left it.
  EXPECT_EQ(machine.vga().mode(), platform::kTextMode80x25) << "the end puts the text mode back";
  EXPECT_EQ(display.closes, 1);
}

// Every form that asks for mode 13 on page 0 switches the same way.
class ModeSwitchForms : public DisplayModeTest, public ::testing::WithParamInterface<ArgsCase> {};

TEST_P(ModeSwitchForms, SwitchToMode13) {
  ScreenState after;
  const int status = RunBody([&] {
    SetScreenModeWith(GetParam().args);
    after = StateNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(after.mode, 13);
  EXPECT_TRUE(AllZero(after.pixels));
  EXPECT_EQ(after.dac[14], (platform::DacEntry{63, 63, 21}));
  EXPECT_EQ(after.text_colour, 15);
  EXPECT_EQ(after.cursor, (TextCursor{1, 1}));
  EXPECT_EQ(display.opens, 1);
}

// The second argument may be 0 or 1 without any difference in the result. Pages appear here only
// as 0 or absent, because other pages are refused in mode 13.
INSTANTIATE_TEST_SUITE_P(
    DisplayMode, ModeSwitchForms,
    ::testing::Values(ArgsCase{"ModeAlone", {13}}, ArgsCase{"ColourSwitchZero", {13, 0}},
                      ArgsCase{"ColourSwitchOne", {13, 1}},
                      ArgsCase{"ActivePageZero", {13, kAbsent, 0}},
                      ArgsCase{"VisualPageZero", {13, kAbsent, kAbsent, 0}},
                      ArgsCase{"AllFour", {13, 0, 0, 0}},
                      ArgsCase{"AllAbsentButMode", {13, kAbsent, kAbsent, kAbsent}}),
    CaseName());

// Already in mode 13 on page 0: asking for it again changes nothing at all.
class SameModeAgain : public DisplayModeTest, public ::testing::WithParamInterface<ArgsCase> {};

// The two states enclose only the repeated call. A real switch would put the colour back to 15 and
// the cursor to row 1, column 1, so finding 99 and column 8 shows that none took place.
TEST_P(SameModeAgain, LeavesScreenPaletteColourAndCursor) {
  ScreenState before;
  ScreenState after;
  const int status = RunBody([&] {
    MakeAPicture();
    before = StateNow();
    SetScreenModeWith(GetParam().args);
    after = StateNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(after.pixels, before.pixels);
  EXPECT_EQ(after.dac, before.dac) << "the palette is not loaded again";
  // The literal values in these checks guard against before and after agreeing merely because
  // MakeAPicture had no effect.
  EXPECT_EQ(after.dac[20], (platform::DacEntry{1, 2, 3}));
  EXPECT_EQ(after.cursor, before.cursor);
  EXPECT_EQ(after.cursor, (TextCursor{1, 8}));
  EXPECT_EQ(after.text_colour, 99);
  // The one opening belongs to the switch in MakeAPicture; the repeated request must not add
  // another.
  EXPECT_EQ(display.opens, 1);
}

// The two rows without a mode work only because one is already in force: an absent mode keeps the
// current one.
INSTANTIATE_TEST_SUITE_P(DisplayMode, SameModeAgain,
                         ::testing::Values(ArgsCase{"ModeAlone", {13}},
                                           ArgsCase{"ColourSwitchZero", {13, 0}},
                                           ArgsCase{"BothPagesZero", {13, 0, 0, 0}},
                                           ArgsCase{"ActivePageZero", {13, kAbsent, 0}},
                                           ArgsCase{"ModeAbsent", {kAbsent}},
                                           ArgsCase{"ModeAbsentPageZero", {kAbsent, 0, 0}}),
                         CaseName());

TEST_F(DisplayModeTest, RunStartedInMode13hKeepsThePictureItFound) {
  platform::Vga& vga = machine.vga();
  // The adapter is prepared before RunBody, so the run starts in this mode and the request for
  // mode 13 asks for what is already there.
  vga.SetMode(platform::kGraphicsMode320x200);
  vga.SetCursor(0, {5, 7});
  vga.WriteCharAttr('M', 42, 0, 3);
  const platform::DacEntry own[] = {{10, 20, 30}};
  vga.LoadDac(14, own);
  const Pixels found = PixelsNow();
  TextCursor cursor;
  const int status = RunBody([&] {
    console::SetScreenMode({13});
    cursor = console::Screen().cursor;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PixelsNow(), found) << "neither the switch nor the end clears the screen";
  EXPECT_EQ(vga.dac()[14], (platform::DacEntry{10, 20, 30}));
  // The adapter counts positions from 0 and the console from 1, so {5, 7} set above is read here
  // as {6, 8}.
  EXPECT_EQ(cursor, (TextCursor{6, 8})) << "the cursor is where the adapter had it";
  EXPECT_EQ(vga.mode(), platform::kGraphicsMode320x200);
}

TEST_F(DisplayModeTest, ColourChosenBeforeAnyDrawingHoldsInAModeFoundAtStartUp) {
  machine.vga().SetMode(platform::kGraphicsMode320x200);
  const int status = RunBody([] {
    console::SetTextColour({42});
    console::PutChar('A');
  });
  EXPECT_EQ(status, 0);
  // The adapter's pixels can be checked after the run because a run that started in this mode also
  // ends in it, with its picture kept.
  EXPECT_TRUE(CellShows(machine.vga().pixels(), 1, 1, 'A', 42));
}

// A page left out does not mean the page in use when the mode changes: page 1 is active at the
// start, yet both pages are 0 after the switch.
TEST_F(DisplayModeTest, SwitchWithoutPagesFromAStartModeOnPage1GoesToPage0) {
  machine.vga().SetActivePage(1);
  console::TextScreen screen;
  const int status = RunBody([&] {
    console::SetScreenMode({13});
    screen = console::Screen();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(screen.mode, 13);
  EXPECT_EQ(screen.active_page, 0);
  EXPECT_EQ(screen.visual_page, 0);
}

// Refused arguments: error 5, and nothing has changed.
class RefusedModeArguments : public DisplayModeTest,
                             public ::testing::WithParamInterface<ArgsCase> {};

TEST_P(RefusedModeArguments, FromTheStartModeLeaveItInForce) {
  // Stays false only if the refused call does not return to the body, so an operation that
  // reported the error and then carried on would be caught.
  bool went_on = false;
  const int status = RunBody([&] {
    SetScreenModeWith(GetParam().args);
    went_on = true;
  });
  ExpectIllegalFunctionCall(status);
  EXPECT_FALSE(went_on);
  EXPECT_EQ(console::Screen().mode, 0) << "the start mode's parameters are current";
  EXPECT_EQ(console::Screen().columns, 80);
  EXPECT_EQ(display.opens, 0) << "the display was not touched";
  EXPECT_EQ(machine.vga().mode(), platform::kTextMode80x25);
}

TEST_P(RefusedModeArguments, InMode13LeaveThePicture) {
  ScreenState before;
  const int status = RunBody([&] {
    MakeAPicture();
    before = StateNow();
    SetScreenModeWith(GetParam().args);
  });
  ExpectIllegalFunctionCall(status);
  // The refused call does not return, so no StateNow() can follow it in the body. The picture and
  // palette recorded when the display closed take its place.
  EXPECT_EQ(display.pixels_at_close, before.pixels);
  EXPECT_EQ(display.dac_at_close, before.dac);
  EXPECT_EQ(console::Screen().mode, 13);
  EXPECT_EQ(console::Screen().cursor, before.cursor);
  EXPECT_EQ(console::Screen().text_colour, 99);
  EXPECT_EQ(display.opens, 1);
}

// The rows cover modes and other values outside 0 to 255, a mode that is not offered, pages other
// than 0, and wrong argument counts. A fifth position is refused even when absent, although {13,
// 0, 0, 0} is accepted. An empty list is refused too, although a single absent mode is accepted
// once mode 13 is in force.
INSTANTIATE_TEST_SUITE_P(
    DisplayMode, RefusedModeArguments,
    ::testing::Values(
        ArgsCase{"NoArgument", {}}, ArgsCase{"Mode256", {256}}, ArgsCase{"ModeMinus1", {-1}},
        ArgsCase{"ModeMinus32768", {-32768}}, ArgsCase{"ModeNotOffered", {12}},
        ArgsCase{"ColourSwitch256", {13, 256}}, ArgsCase{"ColourSwitchMinus1", {13, -1}},
        ArgsCase{"ActivePage256", {13, 0, 256}}, ArgsCase{"VisualPageMinus1", {13, 0, 0, -1}},
        ArgsCase{"FiveArguments", {13, 0, 0, 0, 0}},
        ArgsCase{"FiveWithTheLastAbsent", {13, kAbsent, kAbsent, kAbsent, kAbsent}},
        ArgsCase{"ActivePage1", {13, kAbsent, 1}}, ArgsCase{"ActivePage1Explicit", {13, 0, 1}},
        ArgsCase{"VisualPage1", {13, kAbsent, kAbsent, 1}},
        ArgsCase{"VisualPage1ActivePage0", {13, 0, 0, 1}}, ArgsCase{"Page7", {13, 0, 7, 7}}),
    CaseName());

TEST_F(DisplayModeTest, DisplayThatCannotShowGraphicsRefusesMode13) {
  display.can_show = false;
  // Starts as true, the opposite of what is expected, so the check fails if the body never gets as
  // far as the query.
  bool query_answered = true;
  bool went_on = false;
  const int status = RunBody([&] {
    query_answered = frame::Machine().QueryFunctionality().answered;
    console::SetScreenMode({13});
    went_on = true;
  });
  EXPECT_FALSE(query_answered) << "the functionality query says no";
  ExpectIllegalFunctionCall(status);
  EXPECT_FALSE(went_on);
  EXPECT_EQ(display.opens, 0);
  EXPECT_EQ(machine.vga().mode(), platform::kTextMode80x25);
}

// The foreground colour: accepted values, the absent argument, refusals.
struct ColourCase {
  std::string name;
  Args args;
  // 0 for an accepted call, 5 for a refused one.
  int status;
  int colour_after;  // the colour was 99 before the call
};

class TextColourCases : public DisplayModeTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(TextColourCases, SetsOrRefusesTheForeground) {
  const ColourCase& c = GetParam();
  const int status = RunInMode13([&] {
    console::SetTextColour({99});
    SetTextColourWith(c.args);
  });
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(console::Screen().text_colour, c.colour_after);
}

// The foreground is handled before the second position is refused. {14, 1} ends with status 5 but
// leaves colour 14, while {256, 1} already fails at the foreground and leaves 99. An absent second
// position is refused like a given one, whereas an empty list is accepted and changes nothing.
INSTANTIATE_TEST_SUITE_P(
    DisplayMode, TextColourCases,
    ::testing::Values(ColourCase{"Highest", {255}, 0, 255}, ColourCase{"Zero", {0}, 0, 0},
                      ColourCase{"Yellow", {14}, 0, 14},
                      ColourCase{"ForegroundAbsent", {kAbsent}, 0, 99},
                      ColourCase{"NoArgument", {}, 0, 99}, ColourCase{"Above255", {256}, 5, 99},
                      ColourCase{"Negative", {-1}, 5, 99}, ColourCase{"Background", {14, 1}, 5, 14},
                      ColourCase{"BackgroundAbsent", {14, kAbsent}, 5, 14},
                      ColourCase{"OnlyBackground", {kAbsent, 1}, 5, 99},
                      ColourCase{"BadForegroundAndBackground", {256, 1}, 5, 99}),
    CaseName());

TEST_F(DisplayModeTest, NewColourAppliesOnlyToCharactersDrawnAfterIt) {
  Pixels before_change;
  ScreenState after;
  const int status = RunInMode13([&] {
    console::PrintText(console::Codes("A"));
    before_change = PixelsNow();
    console::SetTextColour({9});
    // Taken between the colour change and the second character, so cursor and palette show the
    // effect of SetTextColour alone. Only the pixels are replaced after "B" is drawn.
    after = StateNow();
    console::PrintText(console::Codes("B"));
    after.pixels = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(CellAt(before_change, 1, 1), (Cell{'A', 15})) << "drawn in the colour of the switch";
  EXPECT_EQ(CellAt(after.pixels, 1, 1), (Cell{'A', 15}));
  EXPECT_EQ(CellAt(after.pixels, 1, 2), (Cell{'B', 9}));
  EXPECT_EQ(after.cursor, (TextCursor{1, 2})) << "the colour does not move the cursor";
  EXPECT_EQ(after.dac[9], (platform::DacEntry{21, 21, 63})) << "nor change the palette";
}

TEST_F(DisplayModeTest, TextInColourZeroIsInvisibleButTakesItsCell) {
  Pixels pixels;
  TextCursor cursor;
  const int status = RunInMode13([&] {
    console::SetTextColour({0});
    // Code DB hex is the full block in the PC character set and would fill its whole cell in any
    // visible colour. The escape ends before W, which is not a hexadecimal digit, so three
    // characters are printed and the cursor goes from column 1 to column 4.
    console::PrintText(console::Codes("\xDB\xDBW"));
    pixels = PixelsNow();
    cursor = Cursor();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(AllZero(pixels));
  EXPECT_EQ(cursor, (TextCursor{1, 4}));
}

}  // namespace
}  // namespace velmox::testing
