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

struct Reading {
  GraphicsAnswers answers;
  std::string typed;
};

// Feeds the pieces one after another, as separate reads.
Reading Read(const std::vector<std::string>& pieces) {
  GraphicsAnswerReader reader;
  Reading reading;
  for (const std::string& piece : pieces) {
    reader.Feed(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()),
                reading.typed);
  }
  reader.Finish(reading.typed);
  reading.answers = reader.answers();
  return reading;
}

constexpr const char* kKittyOk = "\x1b_Gi=31;OK\x1b\\";
constexpr const char* kKittyError = "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\";
constexpr const char* kVt340 = "\x1b[?63;1;2;4;6;9;15;22c";
constexpr const char* kVt220 = "\x1b[?62;1;2;6;9;15;22c";
constexpr const char* kRegisters256 = "\x1b[?1;0;256S";
constexpr const char* kRegisters16 = "\x1b[?1;0;16S";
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
  for (Case c : cases) {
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
  const Reading all = Read({kKittyOk, "\x1b_Gi=32,r=1;OK\x1b\\", "\x1b_Gi=33;OK\x1b\\", kVt220});
  EXPECT_TRUE(all.answers.kitty && all.answers.kitty_frames && all.answers.kitty_compose);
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
  EXPECT_EQ(reading.typed, "ab\x1b[A\x1bx\x1b[15~\x1b_xq\x1b");
  EXPECT_EQ(ChooseProtocol(reading.answers), GraphicsProtocol::kKitty);
  EXPECT_EQ(reading.answers.colour_registers, 256);
}

TEST(GraphicsAnswerReader, AnOverlongSequenceIsNotAnAnswer) {
  const std::string endless = "\x1b_G" + std::string(GraphicsAnswerReader::kMaxAnswerLength, 'x');
  const Reading reading = Read({endless, "z"});
  EXPECT_EQ(reading.typed, endless + "z");
  EXPECT_FALSE(reading.answers.kitty);
  EXPECT_FALSE(reading.answers.attributes_seen);
}

TEST(DetectGraphics, ATerminalThatAnswersNothingIsWaitedForBriefly) {
  testing::PseudoTerminal pty(80, 30);
  pty.Type("k");
  const auto start = std::chrono::steady_clock::now();
  const GraphicsDetection detection = DetectGraphics(pty.terminal(), milliseconds(100));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(detection.protocol, GraphicsProtocol::kNone);
  EXPECT_EQ(detection.typed, "k");
  EXPECT_LT(took, milliseconds(1000));  // bounded; a hang would never return
  EXPECT_NE(pty.Output().find("\x1b[c"), std::string::npos);
}

TEST(DetectGraphics, AnswersFromTheTerminalAreTakenAndKeysKept) {
  testing::PseudoTerminal pty(80, 30);
  std::thread terminal([&pty] {
    std::string asked;
    for (int i = 0; i < 100 && asked.find("\x1b[c") == std::string::npos; ++i) {
      asked += pty.Output();
      std::this_thread::sleep_for(milliseconds(2));
    }
    pty.Type(std::string("x") + kKittyError + kCell + "y" + kVt340 + "z");
  });
  const GraphicsDetection detection = DetectGraphics(pty.terminal(), milliseconds(2000));
  terminal.join();
  EXPECT_EQ(detection.protocol, GraphicsProtocol::kSixel);
  EXPECT_EQ(detection.cell_width, 10);
  EXPECT_EQ(detection.cell_height, 20);
  // What came after the last answer in the same read is kept as well; what
  // came later is left for the keyboard.
  EXPECT_TRUE(detection.typed == "xyz" || detection.typed == "xy") << detection.typed;
}

}  // namespace
}  // namespace velmox::platform
