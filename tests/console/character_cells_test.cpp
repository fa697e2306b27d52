// Characters in the 40 x 25 grid: glyphs, the cursor and its wrap, the control
// codes, the scroll of rows 1 to 24, clearing, and the redirected-output target.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/screen_probe.h"
#include "console/text_screen.h"

namespace velmox::testing {
namespace {

using console::TextCursor;
using namespace std::string_literals;  // NOLINT(google-build-using-namespace)

// Distance between two pixel lines that lie one above the other in a Pixels picture, so pixel (x,
// y) is element y * kWidth + x.
constexpr int kWidth = platform::kScreenWidth;
// Neither the background's colour 0 nor the colour 5 that the glyph test paints beforehand, so
// pixels in this ink cannot be taken for what was there before.
constexpr std::uint8_t kInk = 200;

// The picture after rows 2..24 moved up one row and row 24 became colour 0,
// computed from the pixels alone; row 25 stays.
Pixels Scrolled(Pixels pixels) {
  const auto row = [&pixels](int y) { return pixels.begin() + (std::ptrdiff_t{y} * kWidth); };
  std::copy(row(8), row(192), row(0));
  std::fill(row(184), row(192), 0);
  return pixels;
}

// Cells first..last of `row` (all from 1) set to colour 0.
void BlankCells(Pixels& pixels, int row, int first, int last) {
  for (int y = (row - 1) * kCellSize; y < row * kCellSize; ++y) {
    const auto line = pixels.begin() + (std::ptrdiff_t{y} * kWidth);
    // `first` and `last` count from 1 and are both included, so only `first` loses one. With cells
    // of 8 pixels, cells 5 to 8 fill pixels 32 up to but not including 64.
    std::fill(line + (std::ptrdiff_t{first - 1} * kCellSize),
              line + (std::ptrdiff_t{last} * kCellSize), 0);
  }
}

// Goes by the string's length, so a code 0 inside it is sent too. The cast keeps codes above 127
// positive where char is signed: "\xFF" arrives as 255.
void PutCodes(const std::string& codes) {
  for (const char code : codes) console::PutChar(static_cast<std::uint8_t>(code));
}

// Shared base of the tests here. A screen where every row holds characters lets a test see both
// what a code erased or moved and what it wrongly touched; a blank screen would hide a stray
// clearing.
class CharacterCellsTest : public ConsoleTest {
 protected:
  // Mode 13 with every row filled and the ink colour chosen; the body then runs.
  int RunOnFilledScreen(const std::function<void()>& body) {
    // The ink is chosen after the rows are filled, so the body starts with kInk whatever colour
    // the filling used. What comes back is the run's status, which the caller must check: a body
    // that was cut short leaves its captured pictures empty.
    return RunInMode13([&] {
      FillRows();
      console::SetTextColour({kInk});
      body();
    });
  }
};

// Tries each code alone in the top left cell and gathers the failing ones in lists, so that one
// run names every wrong code instead of stopping at the first.
TEST_F(CharacterCellsTest, EveryCodeThatIsNoActionIsDrawnAsItsGlyphOverTheWholeCell) {
  // The codes that act on the screen instead of being drawn. Codes such as 0, 8 and 27 are not
  // among them: on the screen they are glyphs like the others.
  const std::vector<int> actions = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31};
  std::vector<int> wrong_cell;
  std::vector<int> wrong_cursor;
  int drawn = 0;
  const int status = RunInMode13([&] {
    console::SetTextColour({kInk});
    platform::Vga& vga = machine.vga();
    for (int code = 0; code <= 255; ++code) {
      if (std::find(actions.begin(), actions.end(), code) != actions.end()) continue;
      vga.SetCursor(0, {0, 0});
      // With the cell full of colour 5, a PutChar that set just the ink pixels and left the
      // background alone would be caught.
      vga.WriteCharAttr(0xDB, 5, 0, 1);  // a full block in another colour
      // Needed in each round, because the code drawn before left the cursor in column 2.
      PlaceCursor(1, 1);
      console::PutChar(static_cast<std::uint8_t>(code));
      ++drawn;
      const Pixels pixels = PixelsNow();
      // The cell must match its glyph, and nothing may spill over: the neighbour on the right and
      // all rows below have to be blank still. A default Cell stands for a blank one.
      if (!CellShows(pixels, 1, 1, static_cast<std::uint8_t>(code), kInk) ||
          !AllZero(RowPixels(pixels, 2, 25)) || CellAt(pixels, 1, 2) != Cell{}) {
        wrong_cell.push_back(code);
      }
      if (Cursor() != (TextCursor{1, 2})) wrong_cursor.push_back(code);
    }
  });
  EXPECT_EQ(status, 0);
  // 256 codes less the ten actions. Without this count, a loop that skipped too much would pass
  // with both lists empty.
  EXPECT_EQ(drawn, 246);
  EXPECT_EQ(wrong_cell, std::vector<int>{}) << "codes whose cell is not exactly their glyph";
  EXPECT_EQ(wrong_cursor, std::vector<int>{}) << "codes that did not move one column on";
}

TEST_F(CharacterCellsTest, SpaceSetsItsCellToColourZeroWhateverTheColour) {
  Pixels pixels;
  const int status = RunOnFilledScreen([&] {
    PlaceCursor(3, 3);
    console::PutChar(' ');
    pixels = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  // Row 3 was filled with C: two of them, the gap in column 3, then 37 more make up the 40
  // columns.
  EXPECT_EQ(RowText(pixels, 3), "CC" + std::string(1, ' ') + std::string(37, 'C'));
  EXPECT_EQ(CellAt(pixels, 3, 3), Cell{});
}

// One code with the cursor at a given place, on a screen full of characters:
// where the cursor ends, whether rows 1 to 24 scrolled, which cells were blanked
// (after the scroll).
struct Blanked {
  // Rows and columns count from 1 and both ends are included: {1, 5, 8} is the four cells in
  // columns 5 to 8 of row 1.
  int row;
  int first;
  int last;
};

// The cases are filled in by position. The last two fields have defaults, so a code that just
// moves the cursor stops after `end`, while one that blanks cells must also spell out `scrolls`.
struct ControlCase {
  std::string name;
  TextCursor start;
  std::uint8_t code;
  TextCursor end;
  bool scrolls = false;
  std::vector<Blanked> blanked = {};
};

class ControlCodes : public CharacterCellsTest,
                     public ::testing::WithParamInterface<ControlCase> {};

// Builds the expected picture from the one taken just before the code, then compares all of it, so
// any change beyond the listed ones fails. TabFromColumn5, for example, starts at {1, 5}, does not
// scroll, blanks cells 5 to 8 and must end at {1, 9}.
TEST_P(ControlCodes, MoveTheCursorAndChangeOnlyWhatTheyShould) {
  const ControlCase& c = GetParam();
  Pixels before;
  Pixels after;
  TextCursor cursor;
  const int status = RunOnFilledScreen([&] {
    PlaceCursor(c.start.row, c.start.column);
    before = PixelsNow();
    console::PutChar(c.code);
    after = PixelsNow();
    cursor = Cursor();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(cursor, c.end);
  Pixels expected = c.scrolls ? Scrolled(before) : before;
  // Has to follow the scroll, since the blanked cells are given by where they lie afterwards.
  for (const Blanked& b : c.blanked) BlankCells(expected, b.row, b.first, b.last);
  for (int row = 1; row <= kGridRows; ++row) {
    // Compared as text first, because a failure then names the row and shows its characters. The
    // pixel comparison below also catches a wrong colour or a damaged glyph.
    EXPECT_EQ(RowText(after, row), RowText(expected, row)) << "row " << row;
  }
  EXPECT_TRUE(after == expected) << "the pixels differ from the expected picture";
  EXPECT_TRUE(dos.stdout_bytes.empty());
  EXPECT_TRUE(dos.console_bytes.empty());
}

// Column 41 is the place after a full row, where the wrap is still to come. Codes treat it
// differently: 13 and 10 move down one row, not two, while a tab wraps first and then writes its
// spaces, so from {1, 41} it blanks columns 1 to 8 of row 2 and ends at {2, 9}. Elsewhere a tab
// runs to the next stop: from 5 to 9, from 9 to 17, from 40 to 41.
INSTANTIATE_TEST_SUITE_P(
    CharacterCells, ControlCodes,
    ::testing::Values(
        // 28: right, to the next row inside the window but for its last row.
        ControlCase{"RightInRow", {1, 1}, 28, {1, 2}},
        ControlCase{"RightFromColumn40", {1, 40}, 28, {2, 1}},
        ControlCase{"RightFromColumn41", {1, 41}, 28, {2, 1}},
        ControlCase{"RightFromColumn40OfRow23", {23, 40}, 28, {24, 1}},
        ControlCase{"RightFromColumn40OfRow24Stays", {24, 40}, 28, {24, 40}},
        ControlCase{"RightFromColumn41OfRow24Stays", {24, 41}, 28, {24, 41}},
        ControlCase{"RightInRow25", {25, 1}, 28, {25, 2}},
        ControlCase{"RightFromColumn40OfRow25Stays", {25, 40}, 28, {25, 40}},
        // 29: left, to the previous row inside the window but for its first row.
        ControlCase{"LeftInRow", {1, 5}, 29, {1, 4}},
        ControlCase{"LeftFromColumn41", {1, 41}, 29, {1, 40}},
        ControlCase{"LeftFromColumn1", {2, 1}, 29, {1, 40}},
        ControlCase{"LeftFromColumn1OfRow24", {24, 1}, 29, {23, 40}},
        ControlCase{"LeftFromColumn1OfRow1Stays", {1, 1}, 29, {1, 1}},
        ControlCase{"LeftInRow25", {25, 3}, 29, {25, 2}},
        ControlCase{"LeftFromColumn1OfRow25Stays", {25, 1}, 29, {25, 1}},
        // 30 and 31: up and down inside the window; the column stays; no scroll.
        ControlCase{"Up", {2, 5}, 30, {1, 5}},
        ControlCase{"UpKeepsColumn41", {24, 41}, 30, {23, 41}},
        ControlCase{"UpFromRow1Stays", {1, 5}, 30, {1, 5}},
        ControlCase{"UpFromRow25Stays", {25, 5}, 30, {25, 5}},
        ControlCase{"Down", {1, 5}, 31, {2, 5}},
        ControlCase{"DownKeepsColumn41", {23, 41}, 31, {24, 41}},
        ControlCase{"DownFromRow24Stays", {24, 5}, 31, {24, 5}},
        ControlCase{"DownFromRow25Stays", {25, 5}, 31, {25, 5}},
        // 11: home, nothing cleared.
        ControlCase{"Home", {12, 30}, 11, {1, 1}},
        ControlCase{"HomeFromRow25", {25, 7}, 11, {1, 1}},
        ControlCase{"HomeFromColumn41", {1, 41}, 11, {1, 1}},
        // 13 and 10: a new line, scrolling from the window's last row and row 25.
        ControlCase{"CarriageReturn", {3, 7}, 13, {4, 1}},
        ControlCase{"CarriageReturnAtColumn41MovesOnce", {1, 41}, 13, {2, 1}},
        ControlCase{"CarriageReturnOnRow24", {24, 7}, 13, {24, 1}, true},
        ControlCase{"CarriageReturnOnRow25", {25, 7}, 13, {24, 1}, true},
        ControlCase{"LineFeed", {3, 7}, 10, {4, 1}},
        ControlCase{"LineFeedAtColumn41MovesOnce", {1, 41}, 10, {2, 1}},
        ControlCase{"LineFeedOnRow24", {24, 7}, 10, {24, 1}, true},
        ControlCase{"LineFeedOnRow25", {25, 7}, 10, {24, 1}, true},
        // 9: spaces up to the next of columns 9, 17, 25, 33, 41; at least one.
        ControlCase{"TabFromColumn1", {1, 1}, 9, {1, 9}, false, {{1, 1, 8}}},
        ControlCase{"TabFromColumn5", {1, 5}, 9, {1, 9}, false, {{1, 5, 8}}},
        ControlCase{"TabFromColumn8", {1, 8}, 9, {1, 9}, false, {{1, 8, 8}}},
        ControlCase{"TabFromAStop", {1, 9}, 9, {1, 17}, false, {{1, 9, 16}}},
        ControlCase{"TabFromColumn33", {1, 33}, 9, {1, 41}, false, {{1, 33, 40}}},
        ControlCase{"TabFromColumn40", {1, 40}, 9, {1, 41}, false, {{1, 40, 40}}},
        ControlCase{"TabFromColumn41Wraps", {1, 41}, 9, {2, 9}, false, {{2, 1, 8}}},
        ControlCase{"TabFromColumn41OfRow24Scrolls", {24, 41}, 9, {24, 9}, true, {{24, 1, 8}}},
        ControlCase{"TabInRow25", {25, 3}, 9, {25, 9}, false, {{25, 3, 8}}},
        ControlCase{"TabFromColumn41OfRow25Scrolls", {25, 41}, 9, {24, 9}, true, {{24, 1, 8}}}),
    CaseName());

// The bell is the one action that sends a byte out, and it must go to the console, not to standard
// output.
TEST_F(CharacterCellsTest, BellGoesToTheConsoleAndTheCursorStays) {
  Pixels before;
  Pixels after;
  const int status = RunOnFilledScreen([&] {
    PlaceCursor(5, 5);
    before = PixelsNow();
    console::PutChar(7);
    after = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dos.console_bytes, std::vector<std::uint8_t>{7});
  EXPECT_TRUE(dos.stdout_bytes.empty());
  EXPECT_EQ(Cursor(), (TextCursor{5, 5}));
  EXPECT_TRUE(after == before);
}

// Differs from a scroll in reaching row 25 as well. The text colour and the palette have to
// survive the clearing.
TEST_F(CharacterCellsTest, FormFeedClearsEveryRowAndGoesHome) {
  Pixels after;
  std::vector<platform::DacEntry> dac_before;
  const int status = RunOnFilledScreen([&] {
    PlaceCursor(10, 10);
    dac_before = DacNow();
    console::PutChar(12);
    after = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(AllZero(after)) << "rows 1 to 24 and row 25 too";
  EXPECT_EQ(Cursor(), (TextCursor{1, 1}));
  EXPECT_EQ(console::Screen().text_colour, kInk);
  EXPECT_EQ(display.dac_at_close, dac_before);
}

// The wrap is put off: the 40th character leaves the cursor at {1, 41}, and it takes one more
// character to move to row 2. That one is drawn at {2, 1} and leaves the cursor at {2, 2}.
TEST_F(CharacterCellsTest, FortiethCharacterLeavesColumn41AndTheNextWraps) {
  Pixels full_row;
  TextCursor after_forty;
  Pixels wrapped;
  const int status = RunInMode13([&] {
    PutCodes(std::string(40, 'x'));
    full_row = PixelsNow();
    after_forty = Cursor();
    console::PutChar('y');
    wrapped = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(after_forty, (TextCursor{1, 41}));
  EXPECT_EQ(RowText(full_row, 1), std::string(40, 'x'));
  EXPECT_TRUE(AllZero(RowPixels(full_row, 2, 25))) << "nothing happens yet on the next row";
  EXPECT_EQ(RowText(wrapped, 1), std::string(40, 'x'));
  EXPECT_EQ(RowText(wrapped, 2), "y");
  EXPECT_EQ(Cursor(), (TextCursor{2, 2}));
}

TEST_F(CharacterCellsTest, WrapFromRow24ScrollsTheWindowAndKeepsRow25) {
  Pixels full_row;
  Pixels wrapped;
  const int status = RunOnFilledScreen([&] {
    PlaceCursor(24, 1);
    PutCodes(std::string(40, 'x'));
    full_row = PixelsNow();
    // Checked between the two steps, since the next character moves the cursor on.
    EXPECT_EQ(Cursor(), (TextCursor{24, 41}));
    console::PutChar('y');
    wrapped = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RowText(full_row, 1), FilledRowText(1)) << "the 40th character does not scroll";
  // Starts from the picture with the 40 characters already in row 24, so they are expected in row
  // 23 after the scroll.
  Pixels expected = Scrolled(full_row);
  EXPECT_EQ(RowText(wrapped, 23), std::string(40, 'x'));
  EXPECT_EQ(RowText(wrapped, 24), "y");
  EXPECT_EQ(CellAt(wrapped, 24, 1), (Cell{'y', kInk}));
  EXPECT_EQ(RowText(wrapped, 25), FilledRowText(25));
  // The new character has been checked on its own above. Taking it out leaves what a bare scroll
  // would give, so the rest can be compared pixel for pixel. This changes `wrapped`, so the checks
  // that read row 24 must come earlier.
  BlankCells(wrapped, 24, 1, 1);
  EXPECT_TRUE(wrapped == expected);
  EXPECT_EQ(Cursor(), (TextCursor{24, 2}));
}

TEST_F(CharacterCellsTest, ScrollTextWindowMovesRows2To24UpPixelForPixel) {
  Pixels before;
  Pixels after;
  const int status = RunOnFilledScreen([&] {
    PlaceCursor(7, 9);
    before = PixelsNow();
    console::ScrollTextWindow();
    after = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(after == Scrolled(before));
  EXPECT_EQ(RowText(after, 1), FilledRowText(2));
  EXPECT_EQ(RowText(after, 23), FilledRowText(24));
  // RowText leaves out blanks at the end of a row, so an empty row reads as an empty string.
  EXPECT_EQ(RowText(after, 24), "");
  EXPECT_EQ(RowText(after, 25), FilledRowText(25));
  EXPECT_EQ(Cursor(), (TextCursor{7, 9})) << "the scroll leaves the cursor";
}

struct NewLineCase {
  std::string name;
  TextCursor start;
  TextCursor end;
  bool scrolls;
};

class NewLineFrom : public CharacterCellsTest, public ::testing::WithParamInterface<NewLineCase> {};

// Calls NewLine directly, without a control code. The column it starts from must not matter, and
// the picture may change by a scroll alone.
TEST_P(NewLineFrom, GoesToColumn1OfTheNextRowOrScrolls) {
  const NewLineCase& c = GetParam();
  Pixels before;
  Pixels after;
  const int status = RunOnFilledScreen([&] {
    PlaceCursor(c.start.row, c.start.column);
    before = PixelsNow();
    console::NewLine();
    after = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Cursor(), c.end);
  EXPECT_TRUE(after == (c.scrolls ? Scrolled(before) : before));
}

// Row23 starts in column 41 to show that a wrap still to come does not count as a second line: it
// ends on row 24 without a scroll. From row 25 the cursor goes back into the window, to row 24,
// and row 25 keeps its text.
INSTANTIATE_TEST_SUITE_P(CharacterCells, NewLineFrom,
                         ::testing::Values(NewLineCase{"Row1", {1, 20}, {2, 1}, false},
                                           NewLineCase{"Row23", {23, 41}, {24, 1}, false},
                                           NewLineCase{"Row24", {24, 20}, {24, 1}, true},
                                           NewLineCase{"Row25", {25, 20}, {24, 1}, true}),
                         CaseName());

// A run drawn in one go is exactly the same codes put one by one.
struct RunCase {
  std::string name;
  TextCursor start;
  // Must hold no action codes and fit in its row: start column plus length may be at most 41, as
  // the test expects the cursor to stay in that row. EndsInColumn40 just fits, with 36 + 5 = 41.
  std::string codes;
};

class DrawRunCases : public CharacterCellsTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(DrawRunCases, EqualsPutCharOneByOne) {
  const RunCase& c = GetParam();
  Pixels by_run;
  TextCursor run_cursor;
  Pixels one_by_one;
  TextCursor put_cursor;
  const int status = RunOnFilledScreen([&] {
    PlaceCursor(c.start.row, c.start.column);
    const auto* codes = reinterpret_cast<const std::uint8_t*>(c.codes.data());
    console::DrawRun(std::span(codes, c.codes.size()));
    by_run = PixelsNow();
    run_cursor = Cursor();
    // Gives the second drawing the same ground as the first. The ink is not chosen again, so the
    // comparison also relies on the filling leaving the text colour as it was.
    FillRows();
    PlaceCursor(c.start.row, c.start.column);
    PutCodes(c.codes);
    one_by_one = PixelsNow();
    put_cursor = Cursor();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run_cursor,
            (TextCursor{c.start.row, c.start.column + static_cast<int>(c.codes.size())}));
  EXPECT_EQ(run_cursor, put_cursor);
  EXPECT_EQ(RowText(by_run, c.start.row), RowText(one_by_one, c.start.row));
  EXPECT_TRUE(by_run == one_by_one);
}

std::string CodesFrom(int first, int count) {
  std::string codes;
  // The counter is an int so that it can pass 255: CodesFrom(216, 40) ends when it reaches 256,
  // which an 8-bit counter never would.
  for (int code = first; code < first + count; ++code) codes += static_cast<char>(code);
  return codes;
}

// The runs of 40 codes fill a row from column 1 to 40 and end in column 41. WholeRow24 shows that
// this does not scroll yet, even on the window's last row.
INSTANTIATE_TEST_SUITE_P(CharacterCells, DrawRunCases,
                         ::testing::Values(RunCase{"OneCode", {1, 1}, "Q"},
                                           RunCase{"Word", {3, 10}, "HELLO"},
                                           RunCase{"EndsInColumn40", {5, 36}, "ABCDE"},
                                           RunCase{"WholeRow24", {24, 1}, std::string(40, '#')},
                                           RunCase{"InRow25", {25, 10}, "row 25"},
                                           RunCase{"Spaces", {2, 2}, "  x  "},
                                           RunCase{"Codes32To71", {6, 1}, CodesFrom(32, 40)},
                                           RunCase{"Codes216To255", {7, 1}, CodesFrom(216, 40)},
                                           RunCase{"Codes127To166", {8, 1}, CodesFrom(127, 40)}),
                         CaseName());

// ClearScreen: which parts are set to colour 0; the cursor always goes home.
struct ClearCase {
  std::string name;
  // std::nullopt stands for a call without the argument, which must do the same as 0.
  console::OptionalArg selector;
  bool clears_window;
  bool clears_row_25;
};

class ClearScreenSelectors : public CharacterCellsTest,
                             public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearScreenSelectors, ClearTheirPartAndGoHome) {
  const ClearCase& c = GetParam();
  Pixels before;
  Pixels after;
  std::vector<platform::DacEntry> dac_before;
  const int status = RunOnFilledScreen([&] {
    PlaceCursor(12, 20);
    before = PixelsNow();
    dac_before = DacNow();
    console::ClearScreen(c.selector);
    after = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  // The window's pixels must differ from before exactly when it is to be cleared. A difference
  // alone would also pass for a partial clearing, hence the check for zeros that follows.
  EXPECT_EQ(RowPixels(after, 1, 24) == RowPixels(before, 1, 24), !c.clears_window);
  if (c.clears_window) {
    EXPECT_TRUE(AllZero(RowPixels(after, 1, 24)));
  }
  if (c.clears_row_25) {
    EXPECT_TRUE(AllZero(RowPixels(after, 25, 25)));
  } else {
    EXPECT_EQ(RowText(after, 25), FilledRowText(25));
  }
  EXPECT_EQ(Cursor(), (TextCursor{1, 1}));
  EXPECT_EQ(console::Screen().text_colour, kInk);
  EXPECT_EQ(display.dac_at_close, dac_before);
}

// 0 clears both parts, 1 row 25 alone and 2 the window alone.
INSTANTIATE_TEST_SUITE_P(CharacterCells, ClearScreenSelectors,
                         ::testing::Values(ClearCase{"Absent", std::nullopt, true, true},
                                           ClearCase{"Zero", 0, true, true},
                                           ClearCase{"One", 1, false, true},
                                           ClearCase{"Two", 2, true, false}),
                         CaseName());

class RefusedClearSelectors : public CharacterCellsTest,
                              public ::testing::WithParamInterface<std::int16_t> {};

// A refused selector ends the run inside ClearScreen, so nothing after the call can take a
// picture. What was on display at the close is compared instead, and the cursor must not have gone
// home.
TEST_P(RefusedClearSelectors, ChangeNothing) {
  Pixels before;
  bool went_on = false;
  const int status = RunOnFilledScreen([&] {
    PlaceCursor(12, 20);
    before = PixelsNow();
    console::ClearScreen(GetParam());
    // Reached only if ClearScreen returns, which it must not do here.
    went_on = true;
  });
  ExpectIllegalFunctionCall(status);
  EXPECT_FALSE(went_on);
  EXPECT_TRUE(display.pixels_at_close == before);
  EXPECT_EQ(Cursor(), (TextCursor{12, 20}));
}

// 3 is the first value past the accepted ones and 32767 the largest the type holds. 256 has a low
// byte of 0, so code that looked at that byte alone would take it for 0 and clear the screen.
INSTANTIATE_TEST_SUITE_P(CharacterCells, RefusedClearSelectors,
                         ::testing::Values(3, -1, 255, 256, 32767),
                         [](const ::testing::TestParamInfo<std::int16_t>& param) {
                           // GoogleTest allows no minus sign in a test name, so -1 becomes
                           // "Minus1".
                           return param.param < 0 ? "Minus" + std::to_string(-param.param)
                                                  : std::to_string(param.param);
                         });

// Standard output that is not the console: codes become bytes there, the
// screen is left alone, and a column of its own is kept.
struct RedirectedCase {
  std::string name;
  std::string codes;
  std::string bytes;
  // Where the next byte would go, counted from 1, with no limit at the screen's width: 45
  // characters give 46.
  int column;
};

class RedirectedPutChar : public CharacterCellsTest,
                          public ::testing::WithParamInterface<RedirectedCase> {};

TEST_P(RedirectedPutChar, WritesBytesAndKeepsItsOwnColumn) {
  const RedirectedCase& c = GetParam();
  // Set before the run starts, so that the whole run sees standard output as redirected.
  dos.stdout_is_console = false;
  Pixels after;
  const int status = RunInMode13([&] {
    PutCodes(c.codes);
    after = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dos.StdoutText(), c.bytes);
  EXPECT_EQ(console::Screen().redirected_column, c.column);
  EXPECT_TRUE(AllZero(after)) << "nothing is drawn";
  EXPECT_EQ(Cursor(), (TextCursor{1, 1}));
  EXPECT_TRUE(dos.console_bytes.empty()) << "no control action, not even the bell";
}

// Both 13 and 10 become the pair "\r\n" and return to column 1, as 11 and 12 do, though those are
// written unchanged. Tabs stay one byte but move to the next stop, so "ABC\t" goes from 4 to 9.
// Code 0 is neither written nor counted: "A\0B" ends in column 3. Its strings need the s suffix,
// or they would end at the zero. Other codes, backspace included, count one column each.
INSTANTIATE_TEST_SUITE_P(
    CharacterCells, RedirectedPutChar,
    ::testing::Values(
        RedirectedCase{"Nothing", "", "", 1}, RedirectedCase{"Printable", "AB\xFF", "AB\xFF", 4},
        RedirectedCase{"CarriageReturn", "AB\r", "AB\r\n", 1},
        RedirectedCase{"LineFeed", "AB\n", "AB\r\n", 1},
        RedirectedCase{"NulIsNotWritten", "A\0B"s, "AB", 3},
        RedirectedCase{"OnlyNul", "\0"s, "", 1}, RedirectedCase{"Bell", "\a", "\a", 2},
        RedirectedCase{"TabFromColumn1", "\t", "\t", 9},
        RedirectedCase{"TabFromColumn4", "ABC\t", "ABC\t", 9},
        RedirectedCase{"TabFromAStop", "ABCDEFGH\t", "ABCDEFGH\t", 17},
        RedirectedCase{"TwoTabs", "\t\t", "\t\t", 17}, RedirectedCase{"Home", "AB\v", "AB\v", 1},
        RedirectedCase{"FormFeed", "AB\f", "AB\f", 1},
        RedirectedCase{"CursorCodes", "\x1C\x1D\x1E\x1F", "\x1C\x1D\x1E\x1F", 5},
        RedirectedCase{"Escape", "\x1B", "\x1B", 2}, RedirectedCase{"Backspace", "AB\b", "AB\b", 4},
        RedirectedCase{"NoWrapPastColumn40", std::string(45, 'x'), std::string(45, 'x'), 46}),
    CaseName());

}  // namespace
}  // namespace velmox::testing
