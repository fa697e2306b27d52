/*
 * Renders a text picture into terminal bytes, feeds them to an emulated terminal and compares the
 * cells it then shows with the picture. The renderer remembers what it has sent, so it and its
 * screen have to go through the same frames in the same order; a frame rendered but not fed would
 * leave the two apart. Besides the look, the tests bound the bytes sent, count full clears and pen
 * changes, and search the output for stray control bytes. The parameterised tests repeat their
 * checks over several terminal sizes and colour modes.
 */
#include "platform/terminal/renderer.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "platform/terminal/screen.h"

namespace velmox::platform {
namespace {

using testing::Mismatches;
using testing::StrayControls;
using testing::TerminalScreen;
using testing::TextPicture;

struct PenSets {
  int foreground = 0;
  int background = 0;
};

// How often the SGR sequences (ESC [ ... m) in `bytes` set the foreground
// (38, 30..37, 90..97) and the background (48, 40..47, 100..107).
PenSets CountPenSets(const std::string& bytes) {
  PenSets sets;
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (auto match = std::sregex_iterator(bytes.begin(), bytes.end(), sgr);
       match != std::sregex_iterator(); ++match) {
    std::stringstream parameters((*match)[1].str());
    std::string parameter;
    while (std::getline(parameters, parameter, ';')) {
      // An empty parameter stands for 0 in an SGR sequence, and std::stoi would throw on an empty
      // string.
      const int value = parameter.empty() ? 0 : std::stoi(parameter);
      if (value == 38 || value == 48) {
        // 5;n or 2;r;g;b follow: skipped.
        std::getline(parameters, parameter, ';');
        // The arguments have to be consumed here, or they would be taken for colours themselves:
        // in 38;5;34 the 34 would count as a second foreground. `value` still holds 38 or 48
        // afterwards, so the sequence is counted once below.
        const int skip = parameter == "5" ? 1 : 3;
        for (int i = 0; i < skip; ++i) std::getline(parameters, parameter, ';');
      }
      if (value == 38 || (value >= 30 && value <= 37) || (value >= 90 && value <= 97)) {
        ++sets.foreground;
      }
      if (value == 48 || (value >= 40 && value <= 47) || (value >= 100 && value <= 107)) {
        ++sets.background;
      }
    }
  }
  return sets;
}

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

TEST(GridLayout, CentresWhereThereIsRoomAndClipsWhereNot) {
  struct Case {
    TerminalSize size;
    GridLayout layout;
  };
  // The margins are half the spare room, rounded down: 80x30 leaves (80 - 40) / 2 = 20 columns and
  // (30 - 25) / 2 = 2 rows, and 81x26 leaves 20 and 0. A side with no spare room gets margin 0 and
  // the grid is cut to the terminal, down to an empty layout for 0x0.
  for (const Case c : {Case{{40, 25}, {0, 0, 40, 25}}, Case{{80, 30}, {20, 2, 40, 25}},
                       Case{{81, 26}, {20, 0, 40, 25}}, Case{{80, 24}, {20, 0, 40, 24}},
                       Case{{39, 20}, {0, 0, 39, 20}}, Case{{0, 0}, {0, 0, 0, 0}}}) {
    EXPECT_EQ(LayoutFor(c.size), c.layout) << c.size.columns << "x" << c.size.rows;
  }
}

TEST(ErasesInPen, FollowsTheBackgroundColourEraseOfTheTerminfoEntries) {
  // bce as Debian 12's terminfo entries have it (infocmp -1 NAME).
  struct Case {
    const char* term;
    bool erases_in_pen;
  };
  // The name's beginning alone doesn't decide: "xterm-256color" erases in the pen, while
  // "xterm-kitty" and "xtermish" must not be taken for it. Unknown and empty names have to give
  // false.
  for (const Case c :
       {Case{"xterm", true}, Case{"xterm-256color", true}, Case{"linux", true},
        Case{"vte-256color", true}, Case{"rxvt-unicode-256color", true}, Case{"st-256color", true},
        Case{"foot", true}, Case{"konsole", true}, Case{"xterm-kitty", false},
        Case{"screen", false}, Case{"screen-256color", false}, Case{"tmux-256color", false},
        Case{"wezterm", false}, Case{"dumb", false}, Case{"", false}, Case{"xtermish", false}}) {
    EXPECT_EQ(ErasesInPen(c.term), c.erases_in_pen) << c.term;
  }
}

struct Setup {
  TerminalSize size;
  ColourMode colours;
  bool erases_in_pen = true;
};

// GoogleTest requires parameter names to be unique within the suite and free of punctuation. The
// suffix for `erases_in_pen` keeps apart setups that differ in nothing else, such as the two of
// 80x30 in true colour.
std::string Name(const ::testing::TestParamInfo<Setup>& info) {
  return std::to_string(info.param.size.columns) + "x" + std::to_string(info.param.size.rows) +
         (info.param.colours == ColourMode::kTrueColour  ? "TrueColour"
          : info.param.colours == ColourMode::kAnsi16    ? "Ansi16"
          : info.param.colours == ColourMode::kConsole16 ? "Console16"
                                                         : "Xterm256") +
         (info.param.erases_in_pen ? "" : "ErasingInDefaultColours");
}

// GoogleTest builds a new fixture for each test, so each starts with an empty terminal and a
// renderer that has sent nothing yet.
class RendererOnTerminal : public ::testing::TestWithParam<Setup> {
 protected:
  RendererOnTerminal()
      : screen(GetParam().size.columns, GetParam().size.rows),
        renderer(GetParam().colours, GetParam().erases_in_pen) {}

  // Renders the picture and feeds it to the terminal; the bytes sent.
  std::string Frame() {
    std::string bytes;
    renderer.Render(picture.vga(), GetParam().size, bytes);
    screen.Feed(bytes);
    return bytes;
  }

  // What a full repaint of the picture costs.
  std::size_t RedrawSize() {
    // A new renderer has no earlier frame to build on, so it must send the whole picture. Its
    // bytes are only measured, not fed to `screen`, which keeps the fixture's own renderer and
    // screen in step.
    TerminalRenderer fresh(GetParam().colours, GetParam().erases_in_pen);
    std::string bytes;
    fresh.Render(picture.vga(), GetParam().size, bytes);
    return bytes.size();
  }

  TextPicture picture;
  TerminalScreen screen;
  TerminalRenderer renderer;
};

TEST_P(RendererOnTerminal, ShowsTheTitleScreenCellForCell) {
  picture.DrawTitle();
  const std::string bytes = Frame();
  EXPECT_EQ(Mismatches(screen, picture, GetParam().colours), "");
  EXPECT_EQ(StrayControls(bytes), "");
}

TEST_P(RendererOnTerminal, SendsNothingForAnUnchangedPictureAndLittleForOneCell) {
  picture.DrawTitle();
  Frame();
  // This holds only because the first Frame() was also fed to the screen: an empty answer means
  // the terminal already shows the picture.
  EXPECT_EQ(Frame(), "") << "the same picture again";
  picture.Put(12, 20, 'X', TextPicture::kWhite);
  const std::string bytes = Frame();
  EXPECT_LT(bytes.size(), 40u) << "one cell: a cursor move, a colour and a glyph";
  EXPECT_EQ(Mismatches(screen, picture, GetParam().colours), "");
}

TEST_P(RendererOnTerminal, StreamsAThousandCharactersWithRegionScrolls) {
  // A teletype on the last of rows 1..24 of the grid (0..23 here) with a
  // status line below, as the demo streams its text: a character per frame,
  // and a scroll of rows 1..24 whenever the line is full.
  picture.Print(24, 0, "status", TextPicture::kYellow);
  Frame();
  const std::string text = "The quick brown fox jumps over the lazy dog \x1b\x07\x7f\xb0\xdb. ";
  // The colour changes every seven characters (`i / 7 % 4` below). As 7 doesn't divide 40, the
  // changes fall on other columns from line to line, and some frames need a new pen while others
  // don't.
  const std::uint8_t colours[] = {TextPicture::kWhite, TextPicture::kCyan, TextPicture::kRed,
                                  TextPicture::kYellow};
  int row = 23;
  int column = 0;
  std::size_t most_for_a_scroll = 0;
  std::size_t most_for_a_character = 0;
  int scrolls = 0;
  for (int i = 0; i < 1000; ++i) {
    // Taken before `column` is reset below. The scroll is put off until the next character
    // arrives, so a scrolling frame holds both the scroll and one new character.
    const bool scrolled = column == kCellColumns && row == 23;
    if (column == kCellColumns) {
      column = 0;
      if (row == 23) {
        picture.ScrollUp(0, 23);
      } else {
        ++row;
      }
    }
    // The text holds ESC, BEL and DEL as character codes, which would act as controls if they were
    // sent raw; the StrayControls check on each frame catches that. The cast keeps codes from 0x80
    // up positive where char is signed.
    picture.Put(row, column++, static_cast<std::uint8_t>(text[i % text.size()]),
                colours[i / 7 % 4]);
    const std::string bytes = Frame();
    ASSERT_EQ(StrayControls(bytes), "") << "frame " << i;
    if (scrolled) {
      ++scrolls;
      most_for_a_scroll = std::max(most_for_a_scroll, bytes.size());
      if (GetParam().size.columns >= 40) {
        EXPECT_EQ(Count(bytes, "\x1b[2J"), 0) << "frame " << i << " is not a redraw";
      }
    } else {
      most_for_a_character = std::max(most_for_a_character, bytes.size());
    }
    // The full comparison runs after every scroll, where a mistake would shift whole rows, and at
    // every 97th character otherwise. The one after the loop covers the last frames.
    if (i % 97 == 0 || scrolled) {
      ASSERT_EQ(Mismatches(screen, picture, GetParam().colours), "") << "after character " << i;
    }
  }
  EXPECT_EQ(Mismatches(screen, picture, GetParam().colours), "");
  // The first 40 characters fill the row without a scroll; then one comes at i = 40, 80, ... 960,
  // which makes 24 for 1000 characters.
  EXPECT_EQ(scrolls, 24);
  EXPECT_LT(most_for_a_character, 40u);
  // Terminals narrower than the grid are held to a correct picture and to the limit for a single
  // character, but not to this one.
  if (GetParam().size.columns >= 40) {
    EXPECT_LT(most_for_a_scroll * 8, RedrawSize()) << "a scroll costs far less than a redraw";
  }
  if (GetParam().size.columns >= 40 && GetParam().erases_in_pen) {
    // The region (at most 8 bytes), a move to its bottom (5) and a line feed,
    // the whole screen again (3), then the character (a move of at most 8, a
    // pen of both colours of at most 32 and a glyph of at most 3); where the
    // grid is narrower than the terminal also the default pen (4) before the
    // scroll and the erase of the new row's 40 columns (5), not 39 spaces.
    EXPECT_LT(most_for_a_scroll, GetParam().size.columns == 40 ? 64u : 72u);
  }
}

TEST_P(RendererOnTerminal, FollowsScrollsOfAnyRowsWithWritesBeforeAndAfterThem) {
  // Frames of writes anywhere and scrolls of whole or partial row ranges, up
  // to more scrolls in a frame than the adapter keeps, now and then a new
  // colour: the screen matches after each.
  picture.DrawTitle();
  Frame();
  struct Range {
    int top;
    int bottom;
  };
  const Range ranges[] = {{0, 23}, {5, 10}, {3, 24}, {0, 24}, {20, 21}};
  std::uint32_t state = 12345;
  // A linear congruential generator with a fixed seed, so that a failing frame number can be
  // reproduced. The unsigned product wraps by definition, and the result comes from the upper bits
  // because the lowest bits of such a generator repeat after a few steps.
  const auto next = [&](std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % bound;
  };
  for (int frame = 0; frame < 200; ++frame) {
    // Frames 49, 99, 149 and 199 take up to 12 steps, the others up to 4; the long ones are there
    // to overflow the list of scrolls.
    const int steps = 1 + static_cast<int>(next(frame % 50 == 49 ? 12 : 4));
    for (int step = 0; step < steps; ++step) {
      if (next(3) == 0) {
        const Range range = ranges[next(5)];
        picture.ScrollUp(range.top, range.bottom);
      } else {
        // Codes run from 33 to 232 and colours from 1 to 15. Colour 0 is left out because it is
        // the background.
        picture.Put(static_cast<int>(next(25)), static_cast<int>(next(40)),
                    static_cast<std::uint8_t>(33 + next(200)),
                    static_cast<std::uint8_t>(1 + next(15)));
      }
    }
    // True for frames 66 and 133. The new red stays below 64, as a DAC component has six bits.
    if (frame % 67 == 66) {
      picture.SetColour(TextPicture::kCyan, DacEntry{static_cast<std::uint8_t>(next(64)), 30, 63});
    }
    Frame();
    ASSERT_EQ(Mismatches(screen, picture, GetParam().colours), "") << "after frame " << frame;
  }
}

TEST_P(RendererOnTerminal, SendsTheForegroundOnlyWhenItChanges) {
  picture.Print(3, 0, std::string(40, 'A'), TextPicture::kYellow);
  picture.Print(5, 0, std::string(40, 'B'), TextPicture::kYellow);
  picture.Print(7, 0, std::string(20, 'C'), TextPicture::kWhite);
  const std::string bytes = Frame();
  const PenSets sets = CountPenSets(bytes);
  // Rows 3 and 5 share their yellow although a cursor move lies between them; a renderer that set
  // the pen anew for each row would count 3 here.
  EXPECT_EQ(sets.foreground, 2) << "yellow once, white once";
  EXPECT_EQ(sets.background, 1) << "the background once";
  EXPECT_EQ(Mismatches(screen, picture, GetParam().colours), "");
}

TEST_P(RendererOnTerminal, ANewPaletteRepaintsTheCellsItColours) {
  picture.DrawTitle();
  Frame();
  // Cells hold colour indices, so this changes how the yellow cells look without a write to any of
  // them. The renderer has to notice the palette as well as the cells.
  picture.SetColour(TextPicture::kYellow, DacEntry{20, 40, 63});
  const std::string bytes = Frame();
  EXPECT_EQ(Count(bytes, "\x1b[2J"), 0);
  EXPECT_EQ(Mismatches(screen, picture, GetParam().colours), "");
  // Entry 0 lies behind every cell of the grid, so this change reaches blank cells too.
  picture.SetColour(0, DacEntry{0, 0, 20});  // the background itself
  Frame();
  EXPECT_EQ(Mismatches(screen, picture, GetParam().colours), "");
}

// 40x25 fits exactly, 80x30 leaves margins, 40x24 cuts off the last row and 39x20 cuts both ways.
// Each setup runs through all the TEST_P cases above, and no two may give the same Name().
INSTANTIATE_TEST_SUITE_P(Sizes, RendererOnTerminal,
                         ::testing::Values(Setup{{40, 25}, ColourMode::kTrueColour},
                                           Setup{{80, 30}, ColourMode::kTrueColour},
                                           Setup{{80, 30}, ColourMode::kXterm256},
                                           Setup{{40, 24}, ColourMode::kXterm256},
                                           Setup{{39, 20}, ColourMode::kTrueColour},
                                           Setup{{39, 20}, ColourMode::kXterm256},
                                           Setup{{40, 25}, ColourMode::kTrueColour, false},
                                           Setup{{80, 30}, ColourMode::kTrueColour, false},
                                           Setup{{80, 30}, ColourMode::kAnsi16, false},
                                           Setup{{39, 20}, ColourMode::kAnsi16},
                                           Setup{{80, 30}, ColourMode::kConsole16},
                                           Setup{{40, 24}, ColourMode::kConsole16}),
                         Name);

TEST(Renderer, AResizeRedrawsEverythingCentredAnewAndClipsWhenSmall) {
  TextPicture picture;
  picture.DrawTitle();
  TerminalScreen screen(80, 30);
  TerminalRenderer renderer(ColourMode::kTrueColour);
  std::string bytes;
  const auto frame = [&](int columns, int rows) {
    // The emulator has to take the new size before the frame is fed, and Mismatches() derives the
    // expected layout from that size.
    screen.Resize(columns, rows);
    bytes.clear();
    renderer.Render(picture.vga(), TerminalSize{columns, rows}, bytes);
    screen.Feed(bytes);
  };
  frame(80, 30);
  ASSERT_EQ(Mismatches(screen, picture, ColourMode::kTrueColour), "");
  // The last size is the first one again: going back to a size seen before must also redraw in
  // full.
  for (const TerminalSize size :
       {TerminalSize{100, 40}, TerminalSize{39, 20}, TerminalSize{30, 10}, TerminalSize{80, 30}}) {
    frame(size.columns, size.rows);
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    EXPECT_EQ(Count(bytes, "\x1b[2J"), 1) << "a full redraw";
    EXPECT_EQ(Mismatches(screen, picture, ColourMode::kTrueColour), "");
  }
}

TEST(Renderer, InvalidateRepaintsWhatOthersOverwrote) {
  TextPicture picture;
  picture.DrawTitle();
  TerminalScreen screen(40, 25);
  TerminalRenderer renderer(ColourMode::kXterm256);
  std::string bytes;
  renderer.Render(picture.vga(), {40, 25}, bytes);
  screen.Feed(bytes);
  // Fed past the renderer, which therefore still believes that its first frame is on the screen.
  // Without Invalidate() the unchanged picture would bring no repaint.
  screen.Feed("\x1b[0m\x1b[2J\x1b[Hnoise");
  renderer.Invalidate();
  bytes.clear();
  renderer.Render(picture.vga(), {40, 25}, bytes);
  screen.Feed(bytes);
  EXPECT_EQ(Mismatches(screen, picture, ColourMode::kXterm256), "");
}

TEST(Renderer, ControlCodeGlyphsAreShownAsTheirPictures) {
  TextPicture picture;
  picture.Put(0, 0, 0x1B, TextPicture::kWhite);
  picture.Put(0, 1, 0x07, TextPicture::kWhite);
  picture.Put(0, 2, 0x7F, TextPicture::kWhite);
  picture.Put(0, 3, 0x0D, TextPicture::kWhite);
  picture.Put(0, 4, 0x00, TextPicture::kWhite);
  TerminalScreen screen(40, 25);
  TerminalRenderer renderer(ColourMode::kTrueColour);
  std::string bytes;
  renderer.Render(picture.vga(), {40, 25}, bytes);
  screen.Feed(bytes);
  // The codes 0x1B, 0x07, 0x7F and 0x0D appear as an arrow, a bullet, a house and a note, and 0x00
  // as a space.
  EXPECT_EQ(screen.Text(0, 0, 5), U"\u2190\u2022\u2302\u266A ");
  EXPECT_EQ(StrayControls(bytes), "");
}

}  // namespace
}  // namespace velmox::platform
