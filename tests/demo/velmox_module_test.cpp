/*
 * Runs the whole demo on the fake machine and checks its title, its stream of characters, the keys
 * that end it and its redirected input and output. Script hangs a hook on the display that watches
 * the cursor and pushes keys once a condition holds; some tests also replace the clock. Both have
 * to be in place before Run, which returns only when the demo ends. The tests then read the
 * closing picture, the cursor or the output bytes, and compare them with hand-written values or
 * with ExpectedStream.
 */
#include "demo/velmox_module.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "support/program_fixture.h"
#include "support/screen_cells.h"

namespace velmox::demo {
namespace {

using platform::KeyEntry;
using velmox::testing::CellShows;
using velmox::testing::ReadingAt;
using velmox::testing::RowIsBlack;
using velmox::testing::RowText;

constexpr KeyEntry kKeyA{'a', 0x1E};
// This entry and the next two end neither the title wait nor the stream.
constexpr KeyEntry kCtrlUp{0, 0x8D};
constexpr KeyEntry kCtrlBreak{0, 0};
constexpr KeyEntry kAltNumpad253{253, 0};
// Has character code 0 like Ctrl-Up, yet it ends the title wait, so a zero code alone does not get
// a key dropped.
constexpr KeyEntry kF1{0, 0x3B};

// Element row - 1 holds the text of that row, without trailing blanks.
const std::vector<std::string> kTitle = {
    "", "    V E L M O T R I X O B U S K E P", "              D E M O",
    "", "    V E L M O X   E N G I N E E R S", "          F R E E W A R E",
    "", "    P R E S S   A N Y   B U T T O N", "       T O   C O N T I N U E",
};

struct Character {
  std::uint8_t code;
  std::uint8_t colour;
};

// The characters of a run, worked out from the generator's recurrence and the
// picks' rejection rules, apart from the code under test.
std::vector<Character> ExpectedStream(std::size_t count) {
  std::uint32_t state = 327'680;
  auto pick = [&state] {
    // Overflow of the 32-bit product does no harm, because only the low 24 bits are kept.
    state = (state * 16'598'013U + 12'820'163U) & 0xFFFFFFU;
    // Scales the 24-bit state to 0..298. The product can pass 32 bits, hence the wider type. The
    // first state is 11,837,123, and 11,837,123 * 299 >> 24 gives 210, the first character's
    // colour.
    return static_cast<int>((static_cast<std::uint64_t>(state) * 299) >> 24);
  };
  std::vector<Character> stream;
  while (stream.size() < count) {
    // The colour is drawn before the code; both come from one sequence, so swapping them would
    // change every pair. A rejected value is dropped and the next one drawn.
    int colour = pick();
    while (colour > 255) colour = pick();
    // Codes below 32 are rejected as well, so no control code gets into the stream.
    int code = pick();
    while (code > 255 || code < 32) code = pick();
    stream.push_back({static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(colour)});
  }
  return stream;
}

// Characters printed since the clear, read off the cursor.
int PrintedOnScreen() {
  // Holds only until the first scroll, after which the row stays at 24. A full row 1 has the
  // cursor at column 41 and gives 40.
  const auto& cursor = console::Screen().cursor;
  return (cursor.row - 1) * 40 + cursor.column - 1;
}

class DemoTest : public velmox::testing::ProgramTest {
 protected:
  // Keys pressed at the loop head or title poll where `when` first holds.
  struct Press {
    // Asked at each look at the display once the presses before it are done.
    std::function<bool()> when;
    std::vector<KeyEntry> keys;
  };

  void Script(std::vector<Press> presses) {
    // The hook owns the list and its position in it. At most one press is done per look, so a
    // second one whose condition already holds waits for the next look.
    display.on_service = [this, presses = std::move(presses), next = std::size_t{0}](
                             const platform::Vga& vga, platform::Keyboard& keyboard) mutable {
      ++services;
      // A moved cursor counts as one character, which goes on working after the screen scrolls.
      // Moves before the first clock read belong to the title and are left out.
      if (console::Screen().cursor != last_cursor && cleared()) ++printed;
      last_cursor = console::Screen().cursor;
      // Copied before the conditions are asked, so that a condition can keep the picture of this
      // very look.
      if (vga.is_graphics()) last_picture.assign(vga.pixels().begin(), vga.pixels().end());
      if (next < presses.size() && presses[next].when()) {
        for (const KeyEntry key : presses[next].keys) keyboard.Push(key);
        ++next;
      }
    };
  }

  // Runs the demo with a key for the title and one when `characters` are on screen.
  void RunUntil(int characters) {
    // The second key is pushed at the look that counts the last wanted character, and the demo
    // stops before printing another.
    Script({{[] { return true; }, {kKeyA}},
            {[this, characters] { return printed >= characters; }, {kKeyA}}});
    ASSERT_EQ(Run(RunVelmoxModule), 0);
  }

  // The title wait does not read the clock, so the first reading shows that the stream has begun.
  bool cleared() const { return dos.clock_reads > 0; }

  int services = 0;
  int printed = 0;  // characters printed, counted at each look at the display
  console::TextCursor last_cursor;
  std::vector<std::uint8_t> last_picture;
};

TEST_F(DemoTest, TitleScreenInYellowThenTheFirstTenCharacters) {
  std::vector<std::uint8_t> title_picture;
  // The condition also saves the picture, at the first look, before its key ends the title.
  Script({{[&] {
             title_picture = last_picture;
             return true;
           },
           {kKeyA}},
          {[] { return PrintedOnScreen() >= 10; }, {kKeyA}}});
  ASSERT_EQ(Run(RunVelmoxModule), 0);

  for (int row = 1; row <= 9; ++row) EXPECT_EQ(RowText(title_picture, row), kTitle[row - 1]);
  EXPECT_TRUE(CellShows(title_picture, 2, 5, 'V', 14)) << "colour 14";
  for (int row = 10; row <= 25; ++row) EXPECT_TRUE(RowIsBlack(title_picture, row)) << row;

  const Character first_ten[] = {{159, 210}, {86, 173},  {231, 90}, {227, 4},   {212, 243},
                                 {123, 13},  {111, 236}, {108, 16}, {229, 156}, {177, 15}};
  for (int column = 1; column <= 10; ++column) {
    const Character& c = first_ten[column - 1];
    EXPECT_TRUE(CellShows(display.pixels_at_close, 1, column, c.code, c.colour))
        << "character " << column;
  }
  EXPECT_TRUE(RowIsBlack(display.pixels_at_close, 2)) << "the title is gone";
  EXPECT_EQ(display.dac_at_close[14], (platform::DacEntry{63, 63, 21}));
}

TEST_F(DemoTest, AfterAThousandCharactersRowsScrollAndRowTwentyFiveStaysBlack) {
  RunUntil(1000);
  ASSERT_EQ(printed, 1000);
  const std::vector<Character> stream = ExpectedStream(1000);
  const auto& pixels = display.pixels_at_close;
  int mismatches = 0;
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 40; ++column) {
      // Of 1,000 characters the first 40 have scrolled away and 960 fill 24 rows: row 1, column 1
      // is number 40 from zero, row 24, column 40 is number 999.
      const Character& c = stream[static_cast<std::size_t>(40 + (row - 1) * 40 + column - 1)];
      if (!CellShows(pixels, row, column, c.code, c.colour)) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_TRUE(RowIsBlack(pixels, 25));
}

TEST_F(DemoTest, TwoKeysDuringTheTitlePrintNothing) {
  // The first key ends the title wait; the second is already there when the stream first looks for
  // one.
  Script({{[] { return true; }, {kKeyA, kKeyA}}});
  EXPECT_EQ(Run(RunVelmoxModule), 0);
  EXPECT_EQ(PrintedOnScreen(), 0);
  for (int row = 1; row <= 25; ++row) EXPECT_TRUE(RowIsBlack(display.pixels_at_close, row));
}

TEST_F(DemoTest, KeyDuringACharacterLetsExactlyThatOneBePrinted) {
  Script({{[] { return true; }, {kKeyA}}});
  dos.clock = [this, tick = 0]() mutable {
    // The clock is read after the demo has looked for a key, so the sixth character still comes.
    // The check for an empty buffer keeps later readings from adding more keys.
    if (PrintedOnScreen() == 5 && machine.keyboard().empty()) machine.keyboard().Push(kKeyA);
    return ReadingAt(tick++);
  };
  EXPECT_EQ(Run(RunVelmoxModule), 0);
  EXPECT_EQ(PrintedOnScreen(), 6);
}

TEST_F(DemoTest, DroppedKeysEndNeitherWait) {
  // F1 comes only after more than 20 looks, which shows that the three dropped keys left the title
  // waiting. At the end Ctrl-Break is dropped and the key behind it still counts.
  Script({{[] { return true; }, {kCtrlUp, kCtrlBreak, kAltNumpad253}},
          {[this] { return services > 20; }, {kF1}},
          {[] { return PrintedOnScreen() == 3; }, {kCtrlUp}},
          {[] { return PrintedOnScreen() == 4; }, {kAltNumpad253}},
          {[] { return PrintedOnScreen() == 5; }, {kCtrlBreak, kKeyA}}});
  EXPECT_EQ(Run(RunVelmoxModule), 0);
  EXPECT_EQ(PrintedOnScreen(), 5);
}

TEST_F(DemoTest, EachCharacterComesJustAfterItsTenthBegins) {
  std::vector<int> printed_at;  // hundredths of the last clock read before each print
  int now = 0;
  // Starts 57 hundredths before midnight and moves on one per reading, so five tenths begin before
  // the count wraps to 0 and the sixth begins at midnight.
  dos.clock = [&now, start = 8'640'000 - 57]() mutable {
    return ReadingAt((start + now++) % 8'640'000);
  };
  Script({{[] { return true; }, {kKeyA}}, {[] { return PrintedOnScreen() >= 12; }, {kKeyA}}});
  // Has to follow Script, whose hook it copies and calls at the end.
  display.on_service = [inner = display.on_service, &printed_at, &now, this, seen = 0](
                           const platform::Vga& vga, platform::Keyboard& keyboard) mutable {
    // Without the clock check the title's cursor, at row 10, would pass for 360 characters.
    if (cleared() && PrintedOnScreen() > seen) {
      seen = PrintedOnScreen();
      // The clock has already stepped past its last reading, hence the - 1.
      printed_at.push_back((8'640'000 - 57 + now - 1) % 8'640'000);
    }
    inner(vga, keyboard);
  };
  ASSERT_EQ(Run(RunVelmoxModule), 0);
  ASSERT_EQ(printed_at.size(), 12U);
  for (std::size_t i = 0; i < printed_at.size(); ++i) {
    // The tenth begins at a multiple of ten hundredths; where the clock's value
    // there falls just short of it, one hundredth later.
    EXPECT_LE(printed_at[i] % 10, 1) << "character " << i + 1 << " at " << printed_at[i];
  }
  EXPECT_EQ(printed_at[5], 0) << "the wait across midnight ends when the count drops to 0";
}

TEST_F(DemoTest, RedirectedOutputGetsTheTitleLinesAndThenLinesOfForty) {
  dos.stdout_is_console = false;
  std::string title;
  for (const auto& line : kTitle) title += line + "\r\n";
  // The 4 stands for two line ends, ahead of the 41st and the 81st character.
  Script({{[] { return true; }, {kKeyA}},
          {[&] { return dos.stdout_bytes.size() >= title.size() + 85 + 4; }, {kKeyA}}});
  ASSERT_EQ(Run(RunVelmoxModule), 0);
  const std::string out = dos.StdoutText();
  ASSERT_EQ(out.substr(0, title.size()), title);
  const std::vector<Character> stream = ExpectedStream(85);
  std::string expected;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (i > 0 && i % 40 == 0) expected += "\r\n";
    expected.push_back(static_cast<char>(stream[i].code));
  }
  EXPECT_EQ(out.substr(title.size()), expected);
  EXPECT_TRUE(RowIsBlack(display.pixels_at_close, 1)) << "the display stays black";
}

TEST_F(DemoTest, RedirectedInputFromAnEmptyFileEndsAfterTheTitle) {
  dos.stdin_is_console = false;
  EXPECT_EQ(Run(RunVelmoxModule), 0);
  EXPECT_EQ(RowText(display.pixels_at_close, 2), kTitle[1]);
  // The end of the input ends the demo in the title wait, with the title still on the display.
  EXPECT_EQ(dos.clock_reads, 0);
}

// Every byte is a key: the first ends the title wait, the second the stream,
// before any character.
TEST_F(DemoTest, EveryByteOfRedirectedInputIsAKey) {
  dos.stdin_is_console = false;
  for (int byte = 0; byte < 256; ++byte) {
    // Filled anew for each run; both bytes have to be used up.
    dos.stdin_bytes = {static_cast<std::uint8_t>(byte), static_cast<std::uint8_t>(byte)};
    EXPECT_EQ(Run(RunVelmoxModule), 0) << byte;
    EXPECT_TRUE(dos.stdin_bytes.empty()) << byte;
    EXPECT_EQ(dos.clock_reads, 0) << byte;
  }
}

TEST_F(DemoTest, RedirectedInputWithNothingWaitingKeepsWaiting) {
  dos.stdin_is_console = false;
  // An input with no byte waiting now counts as still open, not as ended.
  dos.stdin_ends = false;
  dos.clock = [this, tick = 0]() mutable {
    // Arrives while the fourth character is under way, so that one is still printed.
    if (PrintedOnScreen() == 3) dos.stdin_bytes.push_back('z');
    return ReadingAt(tick++);
  };
  display.on_service = [this](const platform::Vga&, platform::Keyboard&) {
    // Ends the title wait at the 50th look, after 49 without a key.
    if (++services == 50) dos.stdin_bytes.push_back('y');
  };
  EXPECT_EQ(Run(RunVelmoxModule), 0);
  EXPECT_EQ(PrintedOnScreen(), 4);
}

}  // namespace
}  // namespace velmox::demo
