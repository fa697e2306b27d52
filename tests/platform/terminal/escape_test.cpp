/*
 * Checks the exact bytes the escape helpers write and the size the kernel reports for a terminal.
 * The string tests compare whole outputs, so a stray or missing byte anywhere fails them. The
 * window size test takes one pseudo terminal through several states in turn, setting each with
 * TIOCSWINSZ and reading it back through QueryKernelSize, so its steps depend on their order.
 */
#include "platform/terminal/escape.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/terminal/pseudo_terminal.h"
#include "platform/terminal/window_size.h"

namespace velmox::platform {
namespace {

TEST(EscapeTest, NumbersAreDecimalWithTheirDigitCount) {
  struct Case {
    int value;
    const char* written;
  };
  for (const Case c : {Case{0, "0"}, Case{7, "7"}, Case{10, "10"}, Case{99, "99"},
                       Case{65'535, "65535"}, Case{INT_MAX, "2147483647"}, Case{-5, "0"}}) {
    // Starting with a byte already there shows that AppendNumber adds to the string and does not
    // replace it; the digit count below leaves that byte out.
    std::string out = "x";
    AppendNumber(c.value, out);
    EXPECT_EQ(out, std::string("x") + c.written) << c.value;
    // A negative value is written as a single 0, and NumberDigits is asked only about values from
    // 0 up.
    if (c.value >= 0) {
      EXPECT_EQ(NumberDigits(c.value), out.size() - 1) << c.value;
    }
  }
}

TEST(EscapeTest, ControlSequencesJoinTheirNumbersWithSemicolons) {
  std::string out;
  AppendCsi({}, 'r', out);
  AppendCsi({12}, 'G', out);
  AppendCsi({3, 40}, 'H', out);
  EXPECT_EQ(out, "\x1b[r\x1b[12G\x1b[3;40H");
  EXPECT_EQ(std::string(kDcs) + "q" + std::string(kSt), "\x1bPq\x1b\\");
  EXPECT_EQ(std::string(kApc) + "G" + std::string(kSt), "\x1b_G\x1b\\");
}

// OSC 2 (xterm's ctlseqs: "OSC Ps ; Pt ST", Ps 2 the window title) with
// only what a title shows.
TEST(EscapeTest, AWindowTitleKeepsOnlyWhatATitleShows) {
  struct Case {
    const char* name;
    std::string text;
    std::string title;
  };
  const std::string long_text(300, 'x');
  // Some literals are split in two because a hex escape takes in every hex digit after it: "\x07c"
  // would be one escape, not BEL and a c. U+00A0 (c2 a0) is the first character past C1, so it
  // stays.
  const std::vector<Case> cases = {
      {"plain", "Saved /home/a/Pictures/b.png", "Saved /home/a/Pictures/b.png"},
      {"UTF-8 kept whole", "Bilder \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "Bilder \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"C0 controls, ESC and BEL left out",
       "a\x1b\\b\x07"
       "c\nd\x1b]2;e",
       "a\\bcd]2;e"},
      {"DEL and C1 in either form left out",
       "a\x7f\x9c\xc2\x9c\xc2\x80"
       "b\xc2\xa0",
       "ab\xc2\xa0"},
      {"stray and cut bytes left out", "a\xff\xc3(\xe2\x82", "a("},
      {"at most a line's worth", long_text, std::string(kMostTitleBytes, 'x')},
      {"never a character cut at the end", std::string(kMostTitleBytes - 1, 'x') + "\xc3\xa9",
       std::string(kMostTitleBytes - 1, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowTitle(c.text), "\x1b]2;" + c.title + "\x1b\\") << c.name;
  }
}

TEST(WindowSizeTest, CellsAndPixelsAsTheKernelHoldsThem) {
  testing::PseudoTerminal pty(80, 30);
  const auto cells_only = QueryKernelSize(pty.terminal());
  ASSERT_TRUE(cells_only.has_value());
  EXPECT_EQ(cells_only->columns, 80);
  EXPECT_EQ(cells_only->rows, 30);
  EXPECT_EQ(cells_only->x_pixels, 0) << "no pixels told";

  // 65,535 fills the kernel's unsigned 16-bit field; read as a signed one it would be -1.
  winsize size{.ws_row = 40, .ws_col = 100, .ws_xpixel = 65'535, .ws_ypixel = 800};
  ASSERT_EQ(ioctl(pty.terminal(), TIOCSWINSZ, &size), 0);
  const auto pixels = QueryKernelSize(pty.terminal());
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->x_pixels, 65'535) << "the largest the kernel holds, not negative";
  EXPECT_EQ(pixels->y_pixels, 800);

  size = winsize{};
  ASSERT_EQ(ioctl(pty.terminal(), TIOCSWINSZ, &size), 0);
  EXPECT_FALSE(QueryKernelSize(pty.terminal()).has_value()) << "a terminal of no cells";

  // A pipe is an open descriptor that has no window size, so the query itself fails here.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_FALSE(QueryKernelSize(ends[0]).has_value()) << "not a terminal";
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace velmox::platform
