/*
 * Checks how a terminal's answers are told apart from typed keys, and what is decided from them.
 * Read runs made-up input through a GraphicsAnswerReader, and the tests of the reader, of
 * DecideGraphics and of the keyboard and sixel choices work on its result without a terminal. The
 * DetectGraphics tests run the whole exchange over a pseudo terminal, mostly with an
 * AnsweringTerminal replying from its own thread. There the device attributes query closes each
 * round of questions, so its answer must come last in a round's reply.
 */
#include "platform/terminal/graphics_detect.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal/pseudo_terminal.h"

namespace velmox::platform {
namespace {

using std::chrono::milliseconds;

// What one run of the reader gives: the answers it recognised, and every byte it handed on as
// typed.
struct Reading {
  GraphicsAnswers answers;
  std::string typed;
};

// Feeds the pieces one after another, as separate reads.
Reading Read(const std::vector<std::string>& pieces) {
  // A new reader for each call, so no half-read sequence or earlier answer carries over between
  // cases.
  GraphicsAnswerReader reader;
  Reading reading;
  for (const std::string& piece : pieces) {
    reader.Feed(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()),
                reading.typed);
  }
  // The reader holds back bytes that may yet become an answer, such as a lone Esc at the end.
  // Finish hands them on, so without it they would be missing from typed.
  reader.Finish(reading.typed);
  reading.answers = reader.answers();
  return reading;
}

// The image number tells which question is answered: 31 is for kitty graphics as such, 32 for
// frames and 33 for composing.
constexpr const char* kKittyOk = "\x1b_Gi=31;OK\x1b\\";
constexpr const char* kKittyError = "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\";
// The two attribute lists differ in what matters here: this one holds a 4, which stands for sixel,
// and kVt220 does not.
constexpr const char* kVt340 = "\x1b[?63;1;2;4;6;9;15;22c";
constexpr const char* kVt220 = "\x1b[?62;1;2;6;9;15;22c";
// The first number is the item (1 for colour registers), the second the status (0 for success),
// the third the value.
constexpr const char* kRegisters256 = "\x1b[?1;0;256S";
constexpr const char* kRegisters16 = "\x1b[?1;0;16S";
// Height comes before width in both size answers: this is a cell 10 wide and 20 high, and kArea is
// 800 wide and 480 high.
constexpr const char* kCell = "\x1b[6;20;10t";
constexpr const char* kArea = "\x1b[4;480;800t";

TEST(GraphicsAnswerReader, TellsTheProtocolAndCellSize) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    GraphicsProtocol protocol;
    int cell_width;
    int cell_height;
    int area_width;
  };
  // Sixel needs the 4 among the attributes, and a register count that is told must be large
  // enough: 16 rules sixel out, while no count at all does not. A kitty error leaves the choice to
  // sixel.
  const std::vector<Case> cases = {
      {"kitty", {kKittyOk, kCell, kVt220}, GraphicsProtocol::kKitty, 10, 20, 0},
      {"kitty refused, sixel",
       {kKittyError, kRegisters256, kVt340},
       GraphicsProtocol::kSixel,
       0,
       0,
       0},
      {"sixel, registers not told", {kVt340}, GraphicsProtocol::kSixel, 0, 0, 0},
      {"sixel with too few registers", {kRegisters16, kVt340}, GraphicsProtocol::kNone, 0, 0, 0},
      {"neither", {kVt220}, GraphicsProtocol::kNone, 0, 0, 0},
      {"area only", {kArea, kVt340}, GraphicsProtocol::kSixel, 0, 0, 800},
      {"split in every byte", {}, GraphicsProtocol::kKitty, 10, 20, 800},
  };
  // Taken by copy, since the case without pieces is filled in below.
  for (Case c : cases) {
    // Empty pieces stand for all the answers cut into single bytes, so that the reader has to keep
    // its place across reads at every possible point.
    if (c.pieces.empty()) {
      for (const std::string whole = std::string(kKittyOk) + kCell + kArea + kVt220;
           const char byte : whole) {
        c.pieces.emplace_back(1, byte);
      }
    }
    const Reading reading = Read(c.pieces);
    EXPECT_EQ(ChooseProtocol(reading.answers), c.protocol) << c.name;
    EXPECT_EQ(reading.answers.cell_width, c.cell_width) << c.name;
    EXPECT_EQ(reading.answers.cell_height, c.cell_height) << c.name;
    EXPECT_EQ(reading.answers.area_width, c.area_width) << c.name;
    EXPECT_TRUE(reading.answers.attributes_seen) << c.name;
    EXPECT_EQ(reading.typed, "") << c.name;
  }
}

TEST(GraphicsAnswerReader, TellsWhatOfKittyWorks) {
  // The second answer has a further key, r=1, after the image number; the number must still be
  // found.
  const Reading all = Read({kKittyOk, "\x1b_Gi=32,r=1;OK\x1b\\", "\x1b_Gi=33;OK\x1b\\", kVt220});
  EXPECT_TRUE(all.answers.kitty && all.answers.kitty_frames && all.answers.kitty_compose);
  // Frames are refused and composing is never answered: a refusal and silence both leave the flag
  // false.
  const Reading none = Read({kKittyOk, "\x1b_Gi=32;ENOENT:no frames\x1b\\", kVt220});
  EXPECT_TRUE(none.answers.kitty);
  EXPECT_FALSE(none.answers.kitty_frames || none.answers.kitty_compose);
  EXPECT_EQ(all.typed + none.typed, "");
}

TEST(GraphicsAnswerReader, KeysTypedAmongTheAnswersAreHandedOnInOrder) {
  // Plain keys, a cursor key, an Alt key, a lone Esc and a function key that
  // looks like an answer's start, around and between the answers.
  const Reading reading = Read({"ab\x1b[A", kKittyOk, "\x1b", "x", "\x1b[1", "5~", kRegisters256,
                                "\x1b_x", kVt340, "q\x1b"});
  // Sequences cut between reads come out joined: Esc and x as Alt+x, "\x1b[1" and "5~" as one
  // function key. "\x1b_x" begins like a kitty answer but has an x where the G belongs, so it is
  // typed input. The last Esc comes out only through Finish.
  EXPECT_EQ(reading.typed, "ab\x1b[A\x1bx\x1b[15~\x1b_xq\x1b");
  EXPECT_EQ(ChooseProtocol(reading.answers), GraphicsProtocol::kKitty);
  EXPECT_EQ(reading.answers.colour_registers, 256);
}

TEST(GraphicsAnswerReader, AnOverlongSequenceIsNotAnAnswer) {
  // With its three opening bytes this is longer than kMaxAnswerLength, and it never ends. The
  // reader must give up on it, or every later key would be swallowed.
  const std::string endless = "\x1b_G" + std::string(GraphicsAnswerReader::kMaxAnswerLength, 'x');
  const Reading reading = Read({endless, "z"});
  // All the held bytes come back, none cut off at the limit, and the z after them is an ordinary
  // key.
  EXPECT_EQ(reading.typed, endless + "z");
  EXPECT_FALSE(reading.answers.kitty);
  EXPECT_FALSE(reading.answers.attributes_seen);
}

TEST(GraphicsAnswerReader, TakesTheLargestSixelImage) {
  struct Case {
    const char* name;
    const char* answer;
    int width;
    int height;
  };
  // The item and the status both count: a size is taken only from item 2 with status 0. A failed
  // answer leaves 0 x 0 but is still removed from the input.
  for (const Case c : {
           Case{"told", "\x1b[?2;0;1600;1200S", 1600, 1200},
           Case{"failed", "\x1b[?2;3;0S", 0, 0},
           Case{"registers only", "\x1b[?1;0;1024S", 0, 0},
       }) {
    const Reading reading = Read({c.answer, kVt340});
    EXPECT_EQ(reading.answers.sixel_width, c.width) << c.name;
    EXPECT_EQ(reading.answers.sixel_height, c.height) << c.name;
    EXPECT_EQ(reading.typed, "") << c.name << ": an answer is no key";
  }
}

// Each number the terminal tells is believed only within its bounds: cells
// of 1 to 256 pixels, sides of 1 to 65,535; otherwise the kernel's cell, or
// none (and then no picture); an untold sixel limit is 1000 x 1000.
TEST(DecideGraphics, BoundsEveryNumberTheTerminalTells) {
  struct Case {
    const char* name;
    KernelSize kernel;
    std::vector<std::string> answers;
    GraphicsProtocol protocol;
    int cell_width;
    int cell_height;
    int limit_width;
    int limit_height;
  };
  // Columns, rows, and pixels across and down. Zero pixels mean the kernel tells no cell size, so
  // the answers have to supply it.
  constexpr KernelSize kNoPixels{80, 30, 0, 0};
  constexpr GraphicsProtocol kSixel = GraphicsProtocol::kSixel;
  constexpr GraphicsProtocol kNone = GraphicsProtocol::kNone;
  // The limit expected wherever sixel is not chosen: the largest side there is, so nothing
  // narrower is imposed.
  constexpr int kAny = kLargestSide;
  // A cell is worked out by division: the kernel's 800 x 600 over 80 x 30 gives 10 x 20, and
  // kArea's 800 x 480 gives 10 x 16. An area of 30,000 x 30,000 gives cells 375 wide, past 256, so
  // it is refused. One bad side spoils the pair: a sixel limit of 65,536 x 1200 falls back to 1000
  // x 1000, not to 1000 x 1200. With no usable cell the protocol is kNone even though sixel was
  // offered.
  const std::vector<Case> cases = {
      {"kernel cell", {80, 30, 800, 600}, {kVt340}, kSixel, 10, 20, 1000, 1000},
      {"kernel cell wins", {80, 30, 800, 600}, {kCell, kVt340}, kSixel, 10, 20, 1000, 1000},
      {"kernel cell too large", {1, 1, 300, 300}, {kCell, kVt340}, kSixel, 10, 20, 1000, 1000},
      {"answered cell", kNoPixels, {"\x1b[6;16;8t", kVt340}, kSixel, 8, 16, 1000, 1000},
      {"largest cell", kNoPixels, {"\x1b[6;256;256t", kVt340}, kSixel, 256, 256, 1000, 1000},
      {"smallest cell", kNoPixels, {"\x1b[6;1;1t", kVt340}, kSixel, 1, 1, 1000, 1000},
      {"cell too tall", kNoPixels, {"\x1b[6;257;8t", kVt340}, kNone, 0, 0, kAny, kAny},
      {"cell of nothing", kNoPixels, {"\x1b[6;16;0t", kVt340}, kNone, 0, 0, kAny, kAny},
      {"cell of a million",
       kNoPixels,
       {"\x1b[6;1000000;1000000t", kVt340},
       kNone,
       0,
       0,
       kAny,
       kAny},
      {"past a million", kNoPixels, {"\x1b[6;1000001;8t", kVt340}, kNone, 0, 0, kAny, kAny},
      {"area", kNoPixels, {kArea, kVt340}, kSixel, 10, 16, 1000, 1000},
      {"bad cell, good area",
       kNoPixels,
       {"\x1b[6;300;8t", kArea, kVt340},
       kSixel,
       10,
       16,
       1000,
       1000},
      {"area too wide", kNoPixels, {"\x1b[4;480;65536t", kVt340}, kNone, 0, 0, kAny, kAny},
      {"area of too large cells",
       kNoPixels,
       {"\x1b[4;30000;30000t", kVt340},
       kNone,
       0,
       0,
       kAny,
       kAny},
      {"area without columns", {0, 0, 0, 0}, {kArea, kVt340}, kNone, 0, 0, kAny, kAny},
      {"sixel limit",
       kNoPixels,
       {kCell, "\x1b[?2;0;1600;1200S", kVt340},
       kSixel,
       10,
       20,
       1600,
       1200},
      {"largest sixel limit",
       kNoPixels,
       {kCell, "\x1b[?2;0;65535;65535S", kVt340},
       kSixel,
       10,
       20,
       65535,
       65535},
      {"sixel limit too wide",
       kNoPixels,
       {kCell, "\x1b[?2;0;65536;1200S", kVt340},
       kSixel,
       10,
       20,
       1000,
       1000},
      {"sixel limit of nothing",
       kNoPixels,
       {kCell, "\x1b[?2;0;0;0S", kVt340},
       kSixel,
       10,
       20,
       1000,
       1000},
      {"kitty has no limit",
       kNoPixels,
       {kKittyOk, kCell, kVt220},
       GraphicsProtocol::kKitty,
       10,
       20,
       kAny,
       kAny},
  };
  for (const Case& c : cases) {
    const GraphicsDetection found = DecideGraphics(Read(c.answers).answers, c.kernel);
    EXPECT_EQ(found.protocol, c.protocol) << c.name;
    EXPECT_EQ(found.cell_width, c.cell_width) << c.name;
    EXPECT_EQ(found.cell_height, c.cell_height) << c.name;
    EXPECT_EQ(found.image_limit_width, c.limit_width) << c.name;
    EXPECT_EQ(found.image_limit_height, c.limit_height) << c.name;
  }
}

// Plays a terminal on the other side of `pty`: answers each round of
// questions (up to its device attributes query) with the next of `rounds`,
// and keeps everything it was asked.
class AnsweringTerminal {
 public:
  // The thread starts at once and uses both `this` and `pty`, so the pseudo terminal must outlive
  // this object: declare it first in a test.
  AnsweringTerminal(testing::PseudoTerminal& pty, std::vector<std::string> rounds)
      : thread_([this, &pty, rounds = std::move(rounds)] {
          std::size_t answered = 0;
          // Ends the thread even when an expected question never comes; otherwise the join would
          // hang the test instead of letting it fail.
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          while (answered < rounds.size() && std::chrono::steady_clock::now() < give_up) {
            asked_ += pty.Output();
            // Counted afresh over everything asked so far, because a query may be split between
            // two calls of Output and would be missed in either part.
            std::size_t ends = 0;
            for (std::size_t at = asked_.find("\x1b[c"); at != std::string::npos;
                 at = asked_.find("\x1b[c", at + 1)) {
              ++ends;
            }
            // One reply for each query seen: with one round answered, the next is typed only once
            // a second query has come. Replying sooner would put the second round's answers into
            // the first.
            if (ends > answered) {
              pty.Type(rounds[answered++]);
            } else {
              std::this_thread::sleep_for(milliseconds(1));
            }
          }
        }) {}

  // Everything asked; waits for the terminal to finish first.
  std::string Asked() {
    // The thread writes asked_ without a lock, so it has to end before the string is read. This
    // can wait until the last round is answered or the five seconds are over.
    if (thread_.joinable()) thread_.join();
    return asked_;
  }
  ~AnsweringTerminal() {
    // Needed when a test never calls Asked: destroying a std::thread that is still joinable ends
    // the program.
    if (thread_.joinable()) thread_.join();
  }
  // The thread holds the address of this object, so a copy would not be the one it writes to.
  AnsweringTerminal(const AnsweringTerminal&) = delete;
  AnsweringTerminal& operator=(const AnsweringTerminal&) = delete;

 private:
  // Declared before thread_ because members are initialised in this order, and the thread appends
  // to this string as soon as it runs.
  std::string asked_;
  std::thread thread_;
};

// The keyboard answers, as kitty's keyboard protocol and xterm's ctlseqs
// write them, are taken out with the others and tell what to ask for.
TEST(GraphicsAnswerReader, TellsTheKeyboardReportsOffered) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    // What to send to turn the reports on, then what to send to put the terminal back as it was.
    KeyboardModes modes;
  };
  // Kitty's flags are pushed and popped, so flags already set (5 here) need not be remembered. For
  // xterm the way back is built from the answers: mode 1036 told as 2 (reset) is reset again with
  // l, told as 1 (set) it stays set with h, and modifyOtherKeys returns to the value told, or to
  // "\x1b[>4m" when none was. Only 1 and 2 are modes that can be changed; 0 and 3 ask for nothing.
  const std::vector<Case> cases = {
      {"none", {kVt220}, {}},
      {"kitty", {kKittyOk, "\x1b[?0u", kVt220}, {"\x1b[>31u", "\x1b[<u"}},
      {"kitty with flags of its own",
       {"\x1b[?5u", "\x1b[?1036;0$y", kVt220},
       {"\x1b[>31u", "\x1b[<u"}},
      {"xterm as Debian sets it up",
       {"\x1b[>4;0m", "\x1b[?1036;2$y", kVt220},
       {"\x1b[>4;2m\x1b[?1036h", "\x1b[>4;0m\x1b[?1036l"}},
      {"xterm with metaSendsEscape and modifyOtherKeys 1",
       {"\x1b[>4;1m\x1b[?1036;1$y", kVt220},
       {"\x1b[>4;2m\x1b[?1036h", "\x1b[>4;1m\x1b[?1036h"}},
      {"modifyOtherKeys at its initial value", {"\x1b[>4m", kVt220}, {"\x1b[>4;2m", "\x1b[>4m"}},
      {"the mode not recognised", {"\x1b[?1036;0$y", kVt220}, {}},
      {"the mode permanently set", {"\x1b[?1036;3$y", kVt220}, {}},
      {"another mode's report", {"\x1b[?1049;2$y", kVt220}, {}},
      {"another resource", {"\x1b[>1;2m", kVt220}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading reading = Read(c.pieces);
    EXPECT_EQ(reading.typed, "") << "an answer was taken for keys";
    EXPECT_EQ(KeyboardModesFor(reading.answers), c.modes);
  }
}

// The answers that name the terminal, as xterm 379, foot 1.13.1, mlterm
// 3.9.0 and Konsole 22.12.3 gave them here: which of them move a shown sixel
// image with their text lines (Konsole shows kitty images here, and is not
// taken to).
TEST(GraphicsAnswerReader, TellsTheTerminalsThatMoveSixelWithTheirLines) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string terminal_name;
    // The first number of the secondary device attributes, or -1 when they were not told.
    int secondary_id;
    bool moves;
  };
  // A name decides when there is one: attributes 24 and 279 alone mean mlterm, but not beside
  // another name. Versions compare number by number from the left: foot 1.12.9 is before 1.13.1
  // although 9 is more than 1, and 2.0.0 is after it. The fourteen-digit xterm version does not
  // fit a 32-bit int and must still count as later, not wrap round to an early one.
  const std::vector<Case> cases = {
      {"xterm", {"\x1bP>|XTerm(379)\x1b\\", "\x1b[>19;379;0c", kVt340}, "XTerm(379)", 19, true},
      {"foot",
       {"\x1bP>|foot(1.13.1)\x1b\\\x1b[>1;011301;0c\x1b[?62;4;22c"},
       "foot(1.13.1)",
       1,
       true},
      {"mlterm", {"\x1b[>24;279;0c", "\x1b[?63;1;2;3;4;6;7;15;18;22;29c"}, "", 24, true},
      {"Konsole",
       {"\x1bP>|Konsole 22.12.3\x1b\\\x1b[>1;115;0c", kVt220},
       "Konsole 22.12.3",
       1,
       false},
      {"a VT320 of another version", {"\x1b[>24;379;0c", kVt340}, "", 24, false},
      {"a name with mlterm's attributes",
       {"\x1bP>|WezTerm 2024\x1b\\\x1b[>24;279;0c", kVt340},
       "WezTerm 2024",
       24,
       false},
      {"nothing told", {kVt340}, "", -1, false},
      {"split across reads",
       {"\x1bP>|XT", "erm(3", "79)\x1b", "\\", kVt340},
       "XTerm(379)",
       -1,
       true},
      // Versions before those seen are not taken to.
      {"a later xterm", {"\x1bP>|XTerm(390)\x1b\\", kVt340}, "XTerm(390)", -1, true},
      {"an earlier xterm", {"\x1bP>|XTerm(378)\x1b\\", kVt340}, "XTerm(378)", -1, false},
      {"a later foot", {"\x1bP>|foot(1.16.2)\x1b\\", kVt340}, "foot(1.16.2)", -1, true},
      {"foot 2", {"\x1bP>|foot(2.0.0)\x1b\\", kVt340}, "foot(2.0.0)", -1, true},
      {"an earlier foot", {"\x1bP>|foot(1.12.9)\x1b\\", kVt340}, "foot(1.12.9)", -1, false},
      {"a number past belief",
       {"\x1bP>|XTerm(99999999999999)\x1b\\", kVt340},
       "XTerm(99999999999999)",
       -1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading reading = Read(c.pieces);
    EXPECT_EQ(reading.typed, "") << "an answer was taken for keys";
    EXPECT_EQ(reading.answers.name, c.terminal_name);
    EXPECT_EQ(reading.answers.secondary_id, c.secondary_id);
    EXPECT_EQ(SixelTerminalOf(reading.answers).moves_with_lines, c.moves);
    // Only xterm is known to keep thousands of images.
    EXPECT_EQ(SixelTerminalOf(reading.answers).most_images,
              c.terminal_name.starts_with("XTerm") && c.moves ? 4096 : 256);
  }
  // Another device control string is no answer: it is handed on whole.
  const Reading other = Read({"\x1bP1$r0m\x1b\\", kVt340});
  // It opens with "\x1bP" as a name does, but without the ">|" that marks one.
  EXPECT_EQ(other.typed, "\x1bP1$r0m\x1b\\");
  EXPECT_EQ(other.answers.name, "");
  // An overlong name is no answer either.
  const std::string overlong = "\x1bP>|" + std::string(300, 'n') + "\x1b\\";
  const Reading long_name = Read({overlong, kVt340});
  EXPECT_EQ(long_name.answers.name, "");
  EXPECT_EQ(long_name.typed, overlong);
  // Only a sixel terminal is taken to move its images.
  GraphicsAnswers kitty = Read({kKittyOk, "\x1bP>|XTerm(379)\x1b\\", kVt340}).answers;
  // These answers offer sixel and name a terminal that moves its images, yet kitty is chosen, so
  // the sixel part keeps its defaults.
  EXPECT_EQ(DecideGraphics(kitty, KernelSize{80, 24, 800, 480}).sixel, SixelTerminal{});
  // The same answers without kitty fall to sixel, which shows that the protocol alone made the
  // difference. The kernel's 800 x 480 over 80 x 24 gives a 10 x 20 cell, without which there
  // would be no protocol.
  kitty.kitty = false;
  EXPECT_TRUE(DecideGraphics(kitty, KernelSize{80, 24, 800, 480}).sixel.moves_with_lines);
}

TEST(DetectGraphics, AKittyTerminalIsAskedNoSixelQuestions) {
  testing::PseudoTerminal pty(80, 30);
  // One round is enough: had detection asked a second, it would go unanswered and `answered` would
  // be false.
  AnsweringTerminal terminal(pty, {std::string(kKittyOk) + kCell + kVt220});
  const GraphicsDetection detection = DetectGraphics(pty.terminal(), milliseconds(2000));
  EXPECT_EQ(detection.protocol, GraphicsProtocol::kKitty);
  EXPECT_TRUE(detection.answered);
  std::this_thread::sleep_for(milliseconds(20));  // any further question would have come by now
  // The thread stops reading after its last reply, so a later question would still be waiting in
  // the pseudo terminal.
  const std::string asked = terminal.Asked() + pty.Output();
  // Looks for the letter alone, so no other question of a kitty terminal's round may hold a
  // capital S.
  EXPECT_EQ(asked.find('S'), std::string::npos) << "no XTSMGRAPHICS question";
}

TEST(DetectGraphics, ASixelTerminalIsAskedItsLargestImage) {
  testing::PseudoTerminal pty(80, 30);
  // The sixel questions come in a second round, once the first has shown sixel without kitty. Both
  // replies end with the device attributes, which close the round.
  AnsweringTerminal terminal(pty, {std::string(kKittyError) + kCell + kVt340,
                                   std::string(kRegisters256) + "\x1b[?2;0;1600;1200S" + kVt340});
  const auto start = std::chrono::steady_clock::now();
  const GraphicsDetection detection = DetectGraphics(pty.terminal(), milliseconds(2000));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(detection.protocol, GraphicsProtocol::kSixel);
  EXPECT_TRUE(detection.answered);
  EXPECT_EQ(detection.image_limit_width, 1600);
  EXPECT_EQ(detection.image_limit_height, 1200);
  // Half the time allowed, so a round that ran to its limit would show up here.
  EXPECT_LT(took, milliseconds(1000)) << "both rounds end at their answers";
  const std::string asked = terminal.Asked();
  // Questions use the same item numbers as their answers: 2 for the image size, and 1 for the
  // registers below.
  EXPECT_NE(asked.find("\x1b[?2;4;0S"), std::string::npos) << "the largest at any size";
  EXPECT_NE(asked.find("\x1b[?1;1;0S"), std::string::npos);
  EXPECT_NE(asked.find("\x1b[>0q\x1b[>c"), std::string::npos) << "its name";
  EXPECT_EQ(detection.typed, "");
}

TEST(DetectGraphics, ASixelTerminalThatDoesNotTellItsLimitIsHeldTo1000) {
  testing::PseudoTerminal pty(80, 30);
  // The second round goes unanswered: the bound ends it.
  AnsweringTerminal terminal(pty, {std::string(kCell) + kVt340});
  const GraphicsDetection detection = DetectGraphics(pty.terminal(), milliseconds(100));
  EXPECT_EQ(detection.protocol, GraphicsProtocol::kSixel);
  // The first round alone settles the protocol and cell, but one silent round is enough to clear
  // this flag.
  EXPECT_FALSE(detection.answered) << "answers may come late";
  EXPECT_EQ(detection.image_limit_width, 1000);
  EXPECT_EQ(detection.image_limit_height, 1000);
}

TEST(DetectGraphics, ATerminalThatAnswersNothingIsWaitedForBriefly) {
  testing::PseudoTerminal pty(80, 30);
  // Typed before detection begins, so the key is already waiting when the answers are looked for
  // and has to come back in `typed`.
  pty.Type("k");
  const auto start = std::chrono::steady_clock::now();
  const GraphicsDetection detection = DetectGraphics(pty.terminal(), milliseconds(100));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(detection.protocol, GraphicsProtocol::kNone);
  EXPECT_EQ(detection.typed, "k");
  EXPECT_LT(took, milliseconds(1000));  // bounded; a hang would never return
  EXPECT_FALSE(detection.answered);
  // No thread plays the terminal here, so all that was asked is still there to be read.
  const std::string asked = pty.Output();
  EXPECT_NE(asked.find("\x1b[c"), std::string::npos);
  EXPECT_EQ(asked.find('S'), std::string::npos) << "sixel questions only to sixel terminals";
  EXPECT_EQ(detection.keyboard, KeyboardModes{}) << "no keyboard answers: nothing asked for";
}

TEST(DetectGraphics, AnswersFromTheTerminalAreTakenAndKeysKept) {
  testing::PseudoTerminal pty(80, 30);
  // Keys stand before, between and after the answers, and in the second round too, so both rounds
  // have to hand their keys on to the same string.
  AnsweringTerminal terminal(pty, {std::string("x") + kKittyError + kCell + "y" + kVt340 + "z",
                                   std::string(kRegisters256) + "w" + kVt340});
  const GraphicsDetection detection = DetectGraphics(pty.terminal(), milliseconds(2000));
  terminal.Asked();
  EXPECT_EQ(detection.protocol, GraphicsProtocol::kSixel);
  // The pseudo terminal was given no pixels, so this size can only come from kCell.
  EXPECT_EQ(detection.cell_width, 10);
  EXPECT_EQ(detection.cell_height, 20);
  // What came after the last answer in the same read is kept as well; what
  // came later is left for the keyboard.
  EXPECT_TRUE(detection.typed == "xyzw" || detection.typed == "xyw") << detection.typed;
}

}  // namespace
}  // namespace velmox::platform
