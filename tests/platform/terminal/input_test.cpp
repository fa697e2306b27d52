/*
 * Bytes are written to a pseudo-terminal or a pipe, and the tests check what TerminalInput::Pump
 * makes of them: keys queued in a Keyboard, a deadline for an unfinished escape, or a HostStop
 * when the terminal is gone. Time is passed in to Pump, so the deadline test steps the clock by
 * hand instead of sleeping.
 */
#include "platform/terminal/input.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/host_stop.h"
#include "platform/terminal/pseudo_terminal.h"

namespace velmox::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::PseudoTerminal;

// Empties the keyboard, so a comparison with its result also catches keys beyond the expected
// ones.
std::vector<KeyEntry> Drain(Keyboard& keyboard) {
  std::vector<KeyEntry> keys;
  while (auto key = keyboard.Take()) keys.push_back(*key);
  return keys;
}

// Pumps until `count` keys are queued; typed bytes reach the terminal side
// a little later than they are written.
std::vector<KeyEntry> PumpInto(TerminalInput& input, Keyboard& keyboard, std::size_t count) {
  // The limit keeps a missing key from hanging the test; the caller's comparison then fails on the
  // short list.
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (keyboard.size() < count && Clock::now() < give_up) {
    pollfd request{.fd = input.descriptor(), .events = POLLIN, .revents = 0};
    // Pump is called even when the poll times out, so that it also gets to see time passing.
    poll(&request, 1, 100);
    input.Pump(keyboard, Clock::now());
  }
  return Drain(keyboard);
}

std::vector<KeyEntry> PumpFor(TerminalInput& input, std::size_t count) {
  Keyboard keyboard;
  return PumpInto(input, keyboard, count);
}

TEST(TerminalInput, TypedKeysReachTheKeyboard) {
  PseudoTerminal pty(80, 25);
  TerminalInput input(pty.terminal());
  EXPECT_EQ(input.descriptor(), pty.terminal());
  pty.Type("a\x1b[A\xc3\xa9\r");
  // The two bytes C3 A9 are one character in UTF-8, é, and arrive as the single PC character 0x82
  // with no scan code.
  EXPECT_EQ(PumpFor(input, 4),
            (std::vector<KeyEntry>{{'a', 0x1E}, {0xE0, 0x48}, {0x82, 0}, {0x0D, 0x1C}}));
}

// kitty's keyboard protocol with every key as an escape code and its event
// types: Print Screen is CSI 57361 u, its release CSI 57361 ; 1:3 u, with
// Shift 2 and Ctrl 5 as the modifiers. A key after it shows that the
// Print Screen report itself has been read.
TEST(TerminalInput, PrintScreenAloneAsksToSaveTheScreenAndGivesNoKey) {
  struct PrintCase {
    const char* name;
    const char* typed;
    bool saves;
    std::vector<KeyEntry> keys;
  };
  const std::vector<PrintCase> cases = {
      {"alone", "\x1b[57361u\x1b[57361;1:3ua", true, {{'a', 0x1E}}},
      {"with Shift", "\x1b[57361;2u\x1b[57361;2:3ua", true, {{'a', 0x1E}}},
      {"with Ctrl: the PC's key", "\x1b[57361;5u\x1b[57361;5:3ua", false, {{0, 0x72}, {'a', 0x1E}}},
      {"a release alone", "\x1b[57361;1:3ua", false, {{'a', 0x1E}}},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty(80, 25);
    TerminalInput input(pty.terminal());
    pty.Type(c.typed);
    Keyboard keyboard;
    // The last expected key is the 'a' typed after the reports, so once the count is reached they
    // have been dealt with and the save request can be checked.
    EXPECT_EQ(PumpInto(input, keyboard, c.keys.size()), c.keys);
    EXPECT_EQ(keyboard.TakeScreenSaveRequest(), c.saves);
  }
}

TEST(TerminalInput, ALoneEscWaitsForItsDeadline) {
  PseudoTerminal pty(80, 25);
  TerminalInput input(pty.terminal());
  pty.Type("\x1b");
  pollfd request{.fd = pty.terminal(), .events = POLLIN, .revents = 0};
  // The byte must have arrived before the first Pump, or that call would find nothing and set no
  // deadline.
  ASSERT_EQ(poll(&request, 1, 20000), 1);
  Keyboard keyboard;
  const auto now = Clock::now();
  // The same `now` is used for the expected deadline, which makes an exact comparison possible.
  input.Pump(keyboard, now);
  EXPECT_TRUE(keyboard.empty());
  ASSERT_TRUE(input.deadline().has_value());
  EXPECT_EQ(*input.deadline(), now + TerminalKeyDecoder::kEscapeTimeout);
  input.Pump(keyboard, now + milliseconds(10));
  EXPECT_TRUE(keyboard.empty());
  // Exactly at the deadline, not after it, the Esc must come out as a key of its own.
  input.Pump(keyboard, *input.deadline());
  EXPECT_EQ(Drain(keyboard), (std::vector<KeyEntry>{{0x1B, 0x01}}));
  EXPECT_FALSE(input.deadline().has_value());
}

TEST(TerminalInput, AHungUpTerminalEndsTheRun) {
  PseudoTerminal pty(80, 25);
  TerminalInput input(pty.terminal());
  pty.HangUp();
  Keyboard keyboard;
  try {
    // The hang-up need not be noticed at once: up to 1000 pumps, a millisecond apart, may pass
    // first.
    for (int i = 0; i < 1000; ++i) {
      input.Pump(keyboard, Clock::now());
      usleep(1000);
    }
    ADD_FAILURE() << "no HostStop";
  } catch (const HostStop& stop) {
    EXPECT_EQ(stop.reason(), HostStop::Reason::kTerminalLost);
  }
}

TEST(TerminalInput, EndOfInputEndsTheRunAfterTheKeysBeforeIt) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ok", 2), 2);
  // With the only write end closed, the reader gets "ok" and then end of file.
  close(fds[1]);
  TerminalInput input(fds[0]);
  Keyboard keyboard;
  try {
    // This one call must both queue the two keys and throw. The keyboard lives outside the try
    // block, so they can still be checked afterwards.
    input.Pump(keyboard, Clock::now());
    ADD_FAILURE() << "no HostStop";
  } catch (const HostStop& stop) {
    EXPECT_EQ(stop.reason(), HostStop::Reason::kTerminalLost);
  }
  EXPECT_EQ(Drain(keyboard), (std::vector<KeyEntry>{{'o', 0x18}, {'k', 0x25}}));
  close(fds[0]);
}

TEST(TerminalInput, NothingWaitingIsNoKeyAndNoWait) {
  PseudoTerminal pty(80, 25);
  TerminalInput input(pty.terminal());
  Keyboard keyboard;
  input.Pump(keyboard, Clock::now());
  EXPECT_TRUE(keyboard.empty());
  EXPECT_FALSE(input.deadline().has_value());
}

}  // namespace
}  // namespace velmox::platform
