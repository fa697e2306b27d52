/*
 * Runs small module functions and the whole demo through the fixture's Run, then compares the
 * returned exit status with what the run left behind: bytes on standard output, diagnostics,
 * display opens and closes, video mode and Ctrl-C restores. A test sets up dos, display and
 * machine before Run and looks at them afterwards. The modules end by EndProgram, by RaiseFatal or
 * by an exception. The counters add up over the runs of one test, so tests with several runs
 * expect a total or compare with the count before. The message table is tested without a run.
 */
#include "frame/frame.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <new>
#include <string>

#include "console/text_screen.h"
#include "demo/velmox_module.h"
#include "frame/message_table.h"
#include "frame/startup_state.h"
#include "platform/host_stop.h"
#include "support/program_fixture.h"

namespace velmox::frame {
namespace {

using velmox::testing::ProgramTest;

// Compared with the whole of standard output, so the line breaks at both ends and the three blanks
// after the module name count.
const std::string kModeSwitchReport =
    "\r\nIllegal function call in module VELMOX   at address 0E5F:0041\r\n";

// A keyboard that delivers one key per look at it, the way a terminal on
// standard input would.
class ScriptedInput final : public platform::InputSource {
 public:
  std::vector<platform::KeyEntry> keys;
  std::size_t delivered = 0;
  int descriptor() const override { return -1; }
  // Once the script is used up this pushes nothing, so delivered stops at keys.size() and tells
  // how many looks found a key.
  void Pump(platform::Keyboard& keyboard, std::chrono::steady_clock::time_point) override {
    if (delivered < keys.size()) keyboard.Push(keys[delivered++]);
  }
  std::optional<std::chrono::steady_clock::time_point> deadline() const override { return {}; }
};

TEST(MessageTableTest, KnownNumbersAndTheRest) {
  EXPECT_EQ(MessageOf(5), "Illegal function call");
  EXPECT_EQ(MessageOf(6), "Overflow");
  EXPECT_EQ(MessageOf(7), "Out of memory");
  EXPECT_EQ(MessageOf(11), "Division by zero");
  // Takes numbers right beside the known ones, such as 4, 8, 10 and 12, as well as values on both
  // sides of the byte limit.
  for (const ErrorNumber other : {0, 1, 4, 8, 10, 12, 255, 256, 65535}) {
    EXPECT_EQ(MessageOf(other), "Unprintable error") << other;
  }
}

class FrameTest : public ProgramTest {};

TEST_F(FrameTest, NoDisplayReportsTheModeSwitchToRedirectedOutput) {
  display.can_show = false;
  dos.stdout_is_console = false;
  EXPECT_EQ(Run(demo::RunVelmoxModule), kIllegalFunctionCall);
  EXPECT_EQ(dos.StdoutText(), kModeSwitchReport) << "nothing else, no prompt";
  EXPECT_EQ(display.opens, 0);
  EXPECT_EQ(machine.vga().mode(), platform::kTextMode80x25) << "the display was never switched";
  // The two counts must match: a run that ends in an error still has to undo the Ctrl-C setting it
  // made at the start.
  EXPECT_EQ(dos.ctrl_c_switched_off, 1);
  EXPECT_EQ(dos.ctrl_c_restored, 1);
}

// The 'x' is in the buffer before the run and 'a' comes with the first look, so both are
// discarded; 'b' comes with the second look and ends the wait. Had 'a' been taken as the answer,
// delivered would be 1.
TEST_F(FrameTest, PromptOnTheConsoleDiscardsWaitingKeysThenWaitsForOne) {
  display.can_show = false;
  ScriptedInput input;
  input.keys = {{'a', 0x1E}, {'b', 0x30}};
  machine.SetTerminalInput(&input);
  machine.keyboard().Push({'x', 0x2D});  // typed ahead
  EXPECT_EQ(Run(demo::RunVelmoxModule), kIllegalFunctionCall);
  EXPECT_EQ(dos.StdoutText(), kModeSwitchReport + "\r\nHit any key to return to system\r\n");
  EXPECT_EQ(input.delivered, 2U) << "keys waiting when the pause ends do not end the wait";
  EXPECT_TRUE(machine.keyboard().empty());
}

TEST_F(FrameTest, No87ValueIsShownWithoutLeadingBlanks) {
  // Blanks are dropped from the front only: "yes please " keeps its last one, and a tab is no
  // blank, so "\t1" is shown whole. A value with nothing left after that, like "   ", gives no
  // line at all, not even the line break.
  const struct {
    const char* value;
    const char* shown;
  } table[] = {{"  X", "X\r\n"},
               {"   ", ""},
               {"", ""},
               {"yes please ", "yes please \r\n"},
               {"\t1", "\t1\r\n"}};
  for (const auto& row : table) {
    dos.stdout_bytes.clear();
    dos.environment = {{"NO87", row.value}};
    display.can_show = false;
    dos.stdout_is_console = false;
    EXPECT_EQ(Run(demo::RunVelmoxModule), kIllegalFunctionCall);
    EXPECT_EQ(dos.StdoutText(), row.shown + kModeSwitchReport) << "NO87=\"" << row.value << '"';
  }
  dos.stdout_bytes.clear();
  // One name has NO87 at its front and the other at its end, so a match on part of a name would
  // show "1" or "2" ahead of the report.
  dos.environment = {{"NO87X", "1"}, {"XNO87", "2"}};
  Run(demo::RunVelmoxModule);
  EXPECT_EQ(dos.StdoutText(), kModeSwitchReport) << "only the exact name counts";
}

void EndAtOnce() { EndProgram(); }

// Opens the display before a normal end, which gives the shutdown tests a mode switch to undo.
void SwitchThenEnd() {
  SetCallSite(0x0041);
  console::SetScreenMode({13});
  EndProgram();
}

// The call site set last becomes the offset in the report, here 0E5F:1234. 200 has no message of
// its own and still fits a byte, so it is also the exit status.
void FailAtCallSite() {
  SetCallSite(0x1234);
  RaiseFatal(200);
}

// 256 cut to a byte would be 0, the status of a normal end; the expected status is 1.
void FailBeyondAByte() { RaiseFatal(256); }

TEST_F(FrameTest, ExitStatusOfEachEnd) {
  dos.stdout_is_console = false;
  EXPECT_EQ(Run(EndAtOnce), 0);
  EXPECT_EQ(Run(SwitchThenEnd), 0);
  dos.stdout_bytes.clear();
  EXPECT_EQ(Run(FailAtCallSite), 200);
  EXPECT_EQ(dos.StdoutText(), "\r\nUnprintable error in module VELMOX   at address 0E5F:1234\r\n");
  EXPECT_EQ(Run(FailBeyondAByte), 1) << "an error number beyond a byte is not a success";
  // One restore for each of the four runs above, whether it ended normally or by an error.
  EXPECT_EQ(dos.ctrl_c_restored, 4);
}

TEST_F(FrameTest, ShutDownPutsTheStartModeBack) {
  // Set before the run, so that the switch to graphics and back lies between this and the check of
  // the shape at the end.
  machine.vga().SetCursorShape(0x0D0E);
  EXPECT_EQ(Run(SwitchThenEnd), 0);
  EXPECT_EQ(display.opens, 1);
  EXPECT_EQ(display.closes, 1);
  EXPECT_EQ(machine.vga().mode(), platform::kTextMode80x25);
  EXPECT_EQ(machine.vga().cursor(0), (platform::CursorPosition{0, 0}));
  EXPECT_EQ(machine.vga().cursor_shape(), 0x0D0E);
}

TEST_F(FrameTest, StartedInGraphicsModeTheLastPictureStays) {
  machine.QueryFunctionality();
  machine.SetVideoMode(platform::kGraphicsMode320x200);
  // Draws a full block in colour 9 at the top left, which makes pixel 0 a marker: a mode set that
  // clears the picture would wipe it out.
  machine.vga().WriteCharAttr(0xDB, 9, 0, 1);
  EXPECT_EQ(Run(SwitchThenEnd), 0);
  EXPECT_EQ(machine.vga().mode(), platform::kGraphicsMode320x200);
  EXPECT_EQ(machine.vga().pixels()[0], 9) << "no switch at the start, none at the end";
}

// Here the display can open, so the run has something to give back when a write fails. The failure
// is told through the diagnostics, as standard output is the very thing that no longer works.
TEST_F(FrameTest, FailedOutputEndsTheRunAfterTheDisplayIsGivenBack) {
  dos.stdout_is_console = false;
  dos.writes_fail_after = 10;
  dos.stdin_is_console = false;
  dos.stdin_bytes = {'a'};
  const int status = Run(demo::RunVelmoxModule);
  EXPECT_NE(status, 0);
  EXPECT_EQ(display.closes, 1);
  ASSERT_EQ(dos.diagnostics.size(), 1U);
  EXPECT_NE(dos.diagnostics[0].find("standard output"), std::string::npos);
  EXPECT_EQ(dos.ctrl_c_restored, 1);
}

void WindowCloses() {
  throw platform::HostStop(platform::HostStop::Reason::kWindowClosed, "window closed");
}

void TerminalGoes() {
  throw platform::HostStop(platform::HostStop::Reason::kTerminalLost, "the terminal went away");
}

// The reason carried by HostStop decides the end: a closed window gives status 0 and no message, a
// lost terminal gives 1 and the exception's own text. The empty check has to come before the
// second run, which adds a diagnostic.
TEST_F(FrameTest, HostStopsEndTheRun) {
  EXPECT_EQ(Run(WindowCloses), 0);
  EXPECT_TRUE(dos.diagnostics.empty()) << "closing the window is a normal end";
  EXPECT_EQ(Run(TerminalGoes), 1);
  EXPECT_EQ(dos.diagnostics, std::vector<std::string>{"the terminal went away"});
}

// Throws only after the mode switch, so that the display is open when memory runs out.
void SwitchThenRunOutOfMemory() {
  SetCallSite(0x0041);
  console::SetScreenMode({13});
  throw std::bad_alloc();
}

// Memory that runs out in the host, in the run and again in the prompt's
// wait for a key, ends the run as out of memory all the same, with the
// display given back and the terminal settings restored.
TEST_F(FrameTest, MemoryRunningOutEndsTheRunAsOutOfMemoryWhereverItHappens) {
  for (const bool prompt : {true, false}) {
    dos.stdout_bytes.clear();
    dos.stdout_is_console = prompt;
    // Makes servicing the display throw as well, so the wait for a key after the report meets a
    // second bad_alloc while the first is being dealt with.
    display.on_service = [](const platform::Vga&, platform::Keyboard&) { throw std::bad_alloc(); };
    const int restored_before = dos.ctrl_c_restored;
    const int closes_before = display.closes;
    EXPECT_EQ(Run(SwitchThenRunOutOfMemory), kOutOfMemory) << "prompt " << prompt;
    EXPECT_EQ(display.closes, closes_before + 1) << "prompt " << prompt;
    EXPECT_EQ(dos.ctrl_c_restored, restored_before + 1) << "prompt " << prompt;
    // Position 0 means the output begins with the report. The rest is left open because the prompt
    // may follow it when standard output is the console.
    EXPECT_EQ(dos.StdoutText().find("\r\nOut of memory in module VELMOX   at address 0E5F:0041"),
              0U)
        << dos.StdoutText();
  }
}

// The arithmetic settings hold from start-up to the end of the run, and what
// was in force before is given back.
TEST_F(FrameTest, ArithmeticSettingsHoldForTheRunAndAreGivenBack) {
  // Static, so that the lambda can set it without a capture.
  static int rounding_in_run = -1;
  // Must differ from the rounding expected inside the run, or neither check below could tell a
  // changed setting from an untouched one.
  std::fesetround(FE_UPWARD);
  EXPECT_EQ(Run([] {
              rounding_in_run = std::fegetround();
              EndProgram();
            }),
            0);
  const int rounding_after = std::fegetround();
  // Put back before the checks, so that later tests in the same process do not round upward even
  // if a check fails.
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(rounding_in_run, FE_TONEAREST);
  EXPECT_EQ(rounding_after, FE_UPWARD);
}

// Host code's own NaNs and floating-point flags end nothing: the system finds
// its faults by its own checks, never by the flags.
TEST_F(FrameTest, HostCodesNaNsAndFlagsEndNothing) {
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
  static volatile double zero = 0.0;
  static double host_result = 0;
  // Each service call leaves a NaN and raised flags behind, then pushes 'q' so that the demo can
  // come to its end.
  display.on_service = [&](const platform::Vga&, platform::Keyboard& keyboard) {
    // zero is volatile, which keeps the division at run time, where it raises the invalid flag.
    host_result = zero / zero;  // a library's own harmless NaN
    std::feraiseexcept(FE_ALL_EXCEPT);
    keyboard.Push({'q', 0x10});
  };
  EXPECT_EQ(Run(demo::RunVelmoxModule), 0);
  // Shows that the hook really ran; otherwise the test would pass without a NaN ever being made.
  EXPECT_TRUE(std::isnan(host_result));
  EXPECT_GT(display.opens, 0);
  EXPECT_TRUE(dos.StdoutText().empty());
}

}  // namespace
}  // namespace velmox::frame
