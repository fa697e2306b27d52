// Printing strings with and without a line end: the fit rule that starts a
// string on a new row when it would not fit, on the screen and on redirected
// standard output.

#include "console/text_output.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_probe.h"
#include "console/string.h"
#include "console/text_screen.h"

namespace velmox::testing {
namespace {

using console::Codes;
using console::TextCursor;
using namespace std::string_view_literals;  // NOLINT(google-build-using-namespace)

// Fixture for the single tests; the tables further down use fixtures of their own, which add a
// parameter type.
class TextOutputTest : public ConsoleTest {};

// kText leaves the cursor behind the last code, kLine sends a line end after the text. The fit
// rule looks at the text alone, so a line that exactly fills its row still moves on only once.
enum class Print { kText, kLine };

void PrintWith(Print how, const std::string& text) {
  if (how == Print::kLine) {
    console::PrintLine(Codes(text));
  } else {
    console::PrintText(Codes(text));
  }
}

// Moves the cursor to `column` of `row` by public means: a clear, cursor-down
// codes, then characters up to the column (41: a full row).
void PrintUpTo(int row, int column, char fill = '.') {
  // The clear puts the cursor at row 1, column 1, from where both loops count: row 3, column 10
  // takes two cursor-down codes and nine characters.
  console::ClearScreen();
  for (int r = 1; r < row; ++r) console::PutChar(31);
  // For column 41 this puts 40 characters, and the cursor then waits past the end of the row
  // instead of wrapping, so a case can start from a full row.
  for (int c = 1; c < column; ++c) console::PutChar(static_cast<std::uint8_t>(fill));
}

// One print at a given cursor, on a clear screen: where the string's first code
// lands and where the cursor ends.
struct FitCase {
  // Becomes the end of the test's name through CaseName, so it has to be unique in its table and
  // hold only letters, digits or underscores.
  std::string name;
  // Counted from 1; column 41 means a full row whose wrap is still to come.
  TextCursor start;
  Print how;
  std::string text;
  TextCursor first_code;  // where the first code is drawn (unused for the empty string)
  TextCursor end;
};

class FitOnScreen : public ConsoleTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitOnScreen, StartsTheStringWhereItFits) {
  const FitCase& c = GetParam();
  Pixels before;
  Pixels after;
  // Both pictures are taken inside the body, while mode 13 is on. The cursor is kept in the
  // console's own state and can still be read after the run.
  const int status = RunInMode13([&] {
    PrintUpTo(c.start.row, c.start.column);
    // Checks the set-up by itself, so that a wrong start is not mistaken for a broken fit rule.
    ASSERT_EQ(Cursor(), c.start);
    before = PixelsNow();
    PrintWith(c.how, c.text);
    after = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Cursor(), c.end);
  // There is no first code to look for. Even a line end leaves the picture as it was, because none
  // of the empty cases scrolls.
  if (c.text.empty()) {
    EXPECT_TRUE(after == before) << "nothing is drawn";
    return;
  }
  // No case sets a colour, so the text comes out in 15, the one in force after the mode switch.
  EXPECT_EQ(CellAt(after, c.first_code.row, c.first_code.column),
            (Cell{static_cast<std::uint8_t>(c.text[0]), 15}));
  // What the cursor's row held before the print is still there up to the
  // start column: a line end sent first moves on without touching the row.
  const std::string before_row = RowText(before, c.start.row);
  // With a start at column 37 this compares the 36 dots in front of it and leaves out the cells
  // the print may draw.
  EXPECT_EQ(RowText(after, c.start.row).substr(0, c.start.column - 1),
            before_row.substr(0, c.start.column - 1));
}

// A text stays on its row when start column - 1 + length is at most 40: five codes from column 36
// make 40 and stay, from column 37 they make 41 and start on row 4. At column 1 no line end goes
// first, however long the text. From column 3, 45 codes move to row 4, fill it and end on row 5 at
// column 6.
INSTANTIATE_TEST_SUITE_P(
    TextOutput, FitOnScreen,
    ::testing::Values(
        FitCase{"EmptyTextAtColumn1", {3, 1}, Print::kText, "", {}, {3, 1}},
        FitCase{"EmptyTextAtColumn20", {3, 20}, Print::kText, "", {}, {3, 20}},
        FitCase{"EmptyTextAtColumn41", {3, 41}, Print::kText, "", {}, {3, 41}},
        FitCase{"EmptyTextAtColumn41OfRow24", {24, 41}, Print::kText, "", {}, {24, 41}},
        FitCase{"EmptyLineAtColumn1", {3, 1}, Print::kLine, "", {}, {4, 1}},
        FitCase{"EmptyLineAtColumn41MovesOnce", {3, 41}, Print::kLine, "", {}, {4, 1}},
        FitCase{"FitsInTheRest", {3, 10}, Print::kText, "ABC", {3, 10}, {3, 13}},
        FitCase{"FillsTheRestExactly", {3, 36}, Print::kText, "ABCDE", {3, 36}, {3, 41}},
        FitCase{"LineFillingTheRestMovesOnce", {3, 36}, Print::kLine, "ABCDE", {3, 36}, {4, 1}},
        FitCase{"WholeRowAtColumn1", {3, 1}, Print::kText, std::string(40, 'W'), {3, 1}, {3, 41}},
        FitCase{"OneTooLongStartsOnTheNextRow", {3, 37}, Print::kText, "ABCDE", {4, 1}, {4, 6}},
        FitCase{"OneCodeAtColumn41", {3, 41}, Print::kText, "Z", {4, 1}, {4, 2}},
        FitCase{"LongAtColumn1Wraps", {3, 1}, Print::kText, std::string(45, 'L'), {3, 1}, {4, 6}},
        FitCase{"LongAtColumn3MovesThenWraps",
                {3, 3},
                Print::kText,
                std::string(45, 'L'),
                {4, 1},
                {5, 6}},
        FitCase{"LongLine", {3, 3}, Print::kLine, std::string(45, 'L'), {4, 1}, {6, 1}},
        FitCase{
            "ControlCodesCountInTheLength", {3, 39}, Print::kText, "\x01\x02\x03", {4, 1}, {4, 4}}),
    CaseName());

// Row 24 is the last one that scrolls: the line end moves "bottom" up to row 23 and leaves the
// cursor's row number at 24.
TEST_F(TextOutputTest, LineEndOnRow24ScrollsAndLeavesTheCursorAtColumn1) {
  Pixels after;
  const int status = RunInMode13([&] {
    PrintUpTo(1, 1);
    console::PrintText(Codes("top"));
    PrintUpTo(24, 1);
    console::PrintLine(Codes("bottom"));
    after = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Cursor(), (TextCursor{24, 1}));
  EXPECT_EQ(RowText(after, 23), "bottom");
  EXPECT_TRUE(RowIsBlack(after, 24));
}

// The first 960 characters fill rows 1 to 24 with 'a' to 'x'. The 961st finds the cursor at column
// 41 of row 24, so a line end scrolls the 'a' row away before the three 'y' are drawn.
TEST_F(TextOutputTest, OneCharacterPrintsFillRowsAndScrollAsIfTheyWrapped) {
  Pixels after;
  const int status = RunInMode13([&] {
    for (int i = 0; i < 24 * 40 + 3; ++i) {
      console::PrintText(Codes(std::string(1, static_cast<char>('a' + i / 40 % 26))));
    }
    after = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RowText(after, 1), std::string(40, 'b')) << "row 1 scrolled away";
  EXPECT_EQ(RowText(after, 23), std::string(40, 'x'));
  EXPECT_EQ(RowText(after, 24), "yyy");
  EXPECT_TRUE(RowIsBlack(after, 25));
  EXPECT_EQ(Cursor(), (TextCursor{24, 4}));
}

TEST_F(TextOutputTest, CodesAreHandedOnUntranslatedAndControlCodesAct) {
  Pixels after;
  const int status = RunInMode13([&] {
    // The literal is split after \x1D because C is a hex digit and would become part of the
    // escape. A and B take columns 1 and 2, the bell none; code 29 steps back to column 2, where C
    // lands; 8, 127 and 255 take columns 3 to 5.
    console::PrintText(
        Codes("A\aB\x1D"
              "C\x08\x7F\xFF"));
    after = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dos.console_bytes, std::vector<std::uint8_t>{7}) << "the bell sounds";
  EXPECT_EQ(RowText(after, 1), "AC\x08\x7F") << "cursor left put C over B; 255 is blank";
  EXPECT_TRUE(CellShows(after, 1, 3, 0x08, 15)) << "code 8 is a glyph, not a step back";
  EXPECT_EQ(Cursor(), (TextCursor{1, 6}));
}

// Printing in one go draws exactly what putting the codes one by one draws.
struct SameAsPutCharCase {
  std::string name;
  TextCursor start;
  // Has to fit in the rest of the row, since the test expects the end at start column + length:
  // ten codes from column 31 end at 41.
  std::string text;
};

class SameAsPutChar : public ConsoleTest,
                      public ::testing::WithParamInterface<SameAsPutCharCase> {};

TEST_P(SameAsPutChar, PrintTextDrawsWhatPutCharDraws) {
  const SameAsPutCharCase& c = GetParam();
  Pixels printed;
  TextCursor printed_cursor;
  Pixels put;
  TextCursor put_cursor;
  const int status = RunInMode13([&] {
    // A colour other than the one in force at the start shows whether both ways use the colour now
    // set.
    console::SetTextColour({77});
    PrintUpTo(c.start.row, c.start.column, 'x');
    console::PrintText(Codes(c.text));
    printed = PixelsNow();
    printed_cursor = Cursor();
    // Clearing and filling again rebuilds the same start, so the two pictures can be compared
    // whole.
    PrintUpTo(c.start.row, c.start.column, 'x');
    for (const char code : c.text) console::PutChar(static_cast<std::uint8_t>(code));
    put = PixelsNow();
    put_cursor = Cursor();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(printed_cursor, put_cursor);
  // Two equal cursors could both be wrong; this ties them to a position worked out from the case.
  EXPECT_EQ(printed_cursor,
            (TextCursor{c.start.row, c.start.column + static_cast<int>(c.text.size())}));
  // Compared as text first, because a failure then shows the two rows; the pixel check below only
  // says true or false.
  EXPECT_EQ(RowText(printed, c.start.row), RowText(put, c.start.row));
  EXPECT_TRUE(printed == put);
}

INSTANTIATE_TEST_SUITE_P(
    TextOutput, SameAsPutChar,
    ::testing::Values(SameAsPutCharCase{"OneCode", {1, 1}, "#"},
                      SameAsPutCharCase{"Word", {2, 5}, "velmox"},
                      SameAsPutCharCase{"EndsInColumn40", {3, 31}, "0123456789"},
                      SameAsPutCharCase{"WholeRow", {4, 1}, std::string(40, '\xDB')},
                      SameAsPutCharCase{"WholeRow24", {24, 1}, std::string(40, '\xB1')},
                      SameAsPutCharCase{"Spaces", {5, 2}, "a   b"},
                      SameAsPutCharCase{"HighCodes", {6, 20}, "\x80\xA0\xC0\xE0\xFE\xFF"}),
    CaseName());

// Standard output that is not the console: the same fit rule on the column
// that PutChar keeps for that output, with line ends as 13, 10.
struct RedirectedFitCase {
  std::string name;
  // Done in order within one run, so each print starts at the column the one before it left.
  std::vector<std::pair<Print, std::string>> prints;
  std::string bytes;
};

class FitRedirected : public ConsoleTest, public ::testing::WithParamInterface<RedirectedFitCase> {
 protected:
  // Set before the run begins, so the switch to mode 13 already finds the output redirected.
  FitRedirected() { dos.stdout_is_console = false; }
};

TEST_P(FitRedirected, WritesTheTextWithLineEndsWhereTheFitRuleSaysSo) {
  const RedirectedFitCase& c = GetParam();
  Pixels after;
  const int status = RunInMode13([&] {
    for (const auto& [how, text] : c.prints) PrintWith(how, text);
    after = PixelsNow();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dos.StdoutText(), c.bytes);
  EXPECT_TRUE(AllZero(after)) << "nothing is drawn";
  // The screen's cursor is separate from the column kept for redirected output and stays put.
  EXPECT_EQ(Cursor(), (TextCursor{1, 1}));
}

// The pieces one after another (operator+ on strings trips a false warning of
// g++ 12 in tables like the one below).
std::string Join(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  // Each view carries its length, so the zero bytes of a literal with the sv suffix are copied
  // too.
  for (const std::string_view piece : pieces) joined.append(piece);
  return joined;
}

// Lengths on both sides of the limit of 40: after 38 codes two more fit and three do not; a tab
// leads to column 9, from where 32 fit and 33 do not.
const std::string k38(38, 'a');
const std::string k40(40, 'b');
const std::string k50(50, 'c');
const std::string k32(32, 'e');
const std::string k33(33, 'e');

// A text of 50 codes goes out unbroken and leaves the column past 40, so the next text gets a line
// end first unless it is empty. Zero bytes take no column and are absent from the expected output.
// A carriage return comes out as 13, 10 and restarts the column, so "cd" and 38 more codes make
// exactly 40.
INSTANTIATE_TEST_SUITE_P(
    TextOutput, FitRedirected,
    ::testing::Values(
        RedirectedFitCase{"Line", {{Print::kLine, "hello"}}, "hello\r\n"},
        RedirectedFitCase{"EmptyLine", {{Print::kLine, ""}}, "\r\n"},
        RedirectedFitCase{"Fits", {{Print::kText, k38}, {Print::kText, "xy"}}, Join({k38, "xy"})},
        RedirectedFitCase{
            "DoesNotFit", {{Print::kText, k38}, {Print::kText, "xyz"}}, Join({k38, "\r\nxyz"})},
        RedirectedFitCase{"EmptyTextAfterAFullRow", {{Print::kText, k40}, {Print::kText, ""}}, k40},
        RedirectedFitCase{"EmptyLineAfterAFullRowMovesOnce",
                          {{Print::kText, k40}, {Print::kLine, ""}},
                          Join({k40, "\r\n"})},
        RedirectedFitCase{"LongAtColumn1IsNotBroken",
                          {{Print::kText, k50}, {Print::kText, "d"}},
                          Join({k50, "\r\nd"})},
        RedirectedFitCase{"EmptyTextPastTheRow", {{Print::kText, k50}, {Print::kText, ""}}, k50},
        RedirectedFitCase{"EmptyLinePastTheRowMovesOnce",
                          {{Print::kText, k50}, {Print::kLine, ""}},
                          Join({k50, "\r\n"})},
        RedirectedFitCase{
            "LongAfterText", {{Print::kText, "ab"}, {Print::kText, k40}}, Join({"ab\r\n", k40})},
        RedirectedFitCase{"ColumnStartsAgainAfterALineEnd",
                          {{Print::kLine, k38}, {Print::kText, k40}},
                          Join({k38, "\r\n", k40})},
        RedirectedFitCase{"TabMovesTheColumnToTheNextStop",
                          {{Print::kText, "\t"}, {Print::kText, k32}},
                          Join({"\t", k32})},
        RedirectedFitCase{"TabThenOneTooMany",
                          {{Print::kText, "\t"}, {Print::kText, k33}},
                          Join({"\t\r\n", k33})},
        RedirectedFitCase{"NulTakesNoColumn",
                          {{Print::kText, Join({"\0\0\0"sv, k38})}, {Print::kText, "fg"}},
                          Join({k38, "fg"})},
        RedirectedFitCase{"CarriageReturnInsideText",
                          {{Print::kText, "ab\rcd"}, {Print::kText, k38}},
                          Join({"ab\r\ncd", k38})}),
    CaseName());

TEST_F(TextOutputTest, RedirectedTitleScreenComesOutAsLinesEndedBy13And10) {
  dos.stdout_is_console = false;
  const std::vector<std::string> lines = {"", "    T I T L E", "", "    P R E S S"};
  const int status = RunInMode13([&] {
    console::SetTextColour({14});
    for (const std::string& line : lines) console::PrintLine(Codes(line));
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dos.StdoutText(), "\r\n    T I T L E\r\n\r\n    P R E S S\r\n");
  // The body takes no picture, so this looks at what the display held when it closed.
  EXPECT_TRUE(AllZero(display.pixels_at_close));
}

TEST_F(TextOutputTest, RedirectedOneCharacterPrintsComeOutAsLinesOf40) {
  dos.stdout_is_console = false;
  const int status = RunInMode13([&] {
    // The line ends come ahead of the 41st and the 81st character, which is why none follows the
    // last five.
    for (int i = 0; i < 85; ++i) console::PrintText(Codes("z"));
  });
  EXPECT_EQ(status, 0);
  const std::string row(40, 'z');
  EXPECT_EQ(dos.StdoutText(), row + "\r\n" + row + "\r\n" + std::string(5, 'z'));
}

TEST_F(TextOutputTest, FitRuleStartsFromTheColumnOfThisRun) {
  dos.stdout_is_console = false;
  // Leaves the output at column 31, which the second run must not inherit.
  ASSERT_EQ(RunInMode13([] { console::PrintText(Codes(std::string(30, 'p'))); }), 0);
  // Keeps only the second run's bytes for the comparison at the end.
  dos.stdout_bytes.clear();
  // A new run starts at column 1 of the start mode's row, so 20 codes fit,
  // whatever the run before left behind.
  const int status = RunBody([] { console::PrintText(Codes(std::string(20, 'q'))); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dos.StdoutText(), std::string(20, 'q'));
}

TEST_F(TextOutputTest, FailedWriteToRedirectedOutputEndsTheRun) {
  dos.stdout_is_console = false;
  // Three bytes get through, so "hel" arrives before the write fails.
  dos.writes_fail_after = 3;
  // Stays false only if PrintLine does not return to the body.
  bool went_on = false;
  const int status = RunInMode13([&] {
    console::PrintLine(Codes("hello"));
    went_on = true;
  });
  EXPECT_NE(status, 0);
  EXPECT_FALSE(went_on) << "nothing more is written into nothing";
  EXPECT_EQ(dos.StdoutText(), "hel");
  ASSERT_EQ(dos.diagnostics.size(), 1U);
  EXPECT_EQ(machine.vga().mode(), platform::kTextMode80x25) << "the display is given back";
}

}  // namespace
}  // namespace velmox::testing
