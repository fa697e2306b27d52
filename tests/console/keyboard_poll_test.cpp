// Noticing a key without waiting: the poll's table of key entries, the poll on
// redirected standard input, and the two string operations that go with it.

#include "console/keyboard_poll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_probe.h"
#include "console/string.h"

namespace velmox::testing {
namespace {

using platform::KeyEntry;
using Codes = std::vector<std::uint8_t>;

// Copies the codes into a plain vector, so that results can be collected during a run and compared
// with literal lists after it.
Codes CodesOf(const console::String& text) { return {text.codes().begin(), text.codes().end()}; }

// One poll as a list of codes: empty when no key is given, one code for an ordinary key, and 0
// followed by the scan code for an extended key.
Codes Poll() { return CodesOf(console::KeyPoll()); }

// The extended keys that a PC program is given, by name; every other scan code
// that arrives with character code 0 is dropped.
struct ExtendedKeys {
  // Both ends belong to the range, so a single key has first equal to last.
  int first;
  int last;
  // For the reader only; neither PassedOn nor the count of keys uses it.
  const char* keys;
};

// The gaps count as much as the rows: 0x4A, 0x4C and 0x4E lie between listed keys and must be
// dropped. From 0x4F to 0x8C there is no gap. The ranges must not overlap, because the test of all
// scan codes adds up their lengths to check the table.
constexpr ExtendedKeys kPassedOn[] = {
    {0x03, 0x03, "Ctrl+2"},
    {0x0F, 0x0F, "Shift+Tab"},
    {0x10, 0x19, "Alt+Q to Alt+P"},
    {0x1E, 0x26, "Alt+A to Alt+L"},
    {0x2C, 0x32, "Alt+Z to Alt+M"},
    {0x3B, 0x44, "F1 to F10"},
    {0x47, 0x47, "Home"},
    {0x48, 0x48, "Up"},
    {0x49, 0x49, "Page Up"},
    {0x4B, 0x4B, "Left"},
    {0x4D, 0x4D, "Right"},
    {0x4F, 0x4F, "End"},
    {0x50, 0x50, "Down"},
    {0x51, 0x51, "Page Down"},
    {0x52, 0x52, "Insert"},
    {0x53, 0x53, "Delete"},
    {0x54, 0x5D, "Shift+F1 to F10"},
    {0x5E, 0x67, "Ctrl+F1 to F10"},
    {0x68, 0x71, "Alt+F1 to F10"},
    {0x72, 0x72, "Ctrl+PrtSc"},
    {0x73, 0x73, "Ctrl+Left"},
    {0x74, 0x74, "Ctrl+Right"},
    {0x75, 0x75, "Ctrl+End"},
    {0x76, 0x76, "Ctrl+Page Down"},
    {0x77, 0x77, "Ctrl+Home"},
    {0x78, 0x83, "Alt+1 to Alt+= on the top row"},
    {0x84, 0x84, "Ctrl+Page Up"},
    {0x85, 0x86, "F11 and F12"},
    {0x87, 0x88, "Shift+F11 and F12"},
    {0x89, 0x8A, "Ctrl+F11 and F12"},
    {0x8B, 0x8C, "Alt+F11 and F12"},
};

// Looks at the scan code alone, so it is the right question only for entries whose character code
// is 0, E0 hex or F0 hex.
bool PassedOn(int scan) {
  for (const ExtendedKeys& keys : kPassedOn) {
    if (scan >= keys.first && scan <= keys.last) return true;
  }
  return false;
}

class KeyboardPollTest : public ConsoleTest {
 protected:
  // Makes the polls read the keyboard queue. A test of redirected input sets this to false before
  // its run starts.
  KeyboardPollTest() { dos.stdin_is_console = true; }

  // Puts the entry straight into the machine's queue, so it can be used before a run as well as
  // inside its body.
  void Press(KeyEntry entry) { machine.keyboard().Push(entry); }
  std::size_t Waiting() { return machine.keyboard().size(); }
};

TEST_F(KeyboardPollTest, NoKeyWaitingGivesTheEmptyStringEveryTime) {
  std::vector<Codes> polls;
  const int status = RunBody([&] {
    for (int i = 0; i < 3; ++i) polls.push_back(Poll());
  });
  EXPECT_EQ(status, 0);
  // Three empty code lists, one for each poll.
  EXPECT_EQ(polls, std::vector<Codes>(3));
}

TEST_F(KeyboardPollTest, KeyTypedBeforeTheProgramStartedWaitsForTheFirstPoll) {
  // Queued before RunBody, so the start of the run must leave waiting keys alone.
  Press({'x', 0x2D});
  Codes polled;
  const int status = RunBody([&] { polled = Poll(); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(polled, Codes{'x'});
}

// One key entry alone in the queue: what the poll gives; the entry is gone
// afterwards whether it was given or dropped.
struct EntryCase {
  std::string name;
  KeyEntry entry;
  // Empty when the entry is dropped.
  Codes result;
};

class OneEntry : public KeyboardPollTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(OneEntry, GivesItsCodesAndTakesIt) {
  const EntryCase& c = GetParam();
  Codes polled;
  std::size_t left = 0;
  const int status = RunBody([&] {
    Press(c.entry);
    polled = Poll();
    // Counted directly after the poll, so a dropped entry that was left in the queue would show as
    // 1.
    left = Waiting();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(polled, c.result);
  EXPECT_EQ(left, 0U);
}

// A character code of E0 or F0 hex with a recognised scan code is given as if it were 0: {0xE0,
// 0x48} becomes {0, 72}. Other character codes are given alone, without their scan code. Code 253
// is the exception and is dropped, although 128, 254 and 255 with the same scan code 0 are passed
// on.
INSTANTIATE_TEST_SUITE_P(
    KeyboardPoll, OneEntry,
    ::testing::Values(
        EntryCase{"LetterA", {'a', 0x1E}, {97}}, EntryCase{"Enter", {13, 0x1C}, {13}},
        EntryCase{"Esc", {27, 0x01}, {27}}, EntryCase{"Backspace", {8, 0x0E}, {8}},
        EntryCase{"Tab", {9, 0x0F}, {9}}, EntryCase{"CtrlC", {3, 0x2E}, {3}},
        EntryCase{"Code1", {1, 0x1E}, {1}}, EntryCase{"Code128", {128, 0}, {128}},
        EntryCase{"Code254", {254, 0}, {254}}, EntryCase{"Code255", {255, 0}, {255}},
        EntryCase{"F1", {0, 0x3B}, {0, 59}}, EntryCase{"KeypadUp", {0, 0x48}, {0, 72}},
        EntryCase{"GreyUp", {0xE0, 0x48}, {0, 72}},
        EntryCase{"GreyDeleteAsF0", {0xF0, 0x53}, {0, 0x53}}, EntryCase{"F12", {0, 0x86}, {0, 134}},
        EntryCase{"AltF12", {0, 0x8C}, {0, 0x8C}}, EntryCase{"CtrlBreak", {0, 0}, {}},
        EntryCase{"Code253", {253, 0}, {}}, EntryCase{"CtrlUp", {0, 0x8D}, {}},
        EntryCase{"GreyCtrlUp", {0xE0, 0x8D}, {}}, EntryCase{"E0WithScanCode0", {0xE0, 0}, {}},
        EntryCase{"AltEsc", {0, 0x01}, {}}),
    CaseName());

// Several entries in the queue and several polls: each poll's result and how
// many entries are still waiting after it.
struct SequenceCase {
  std::string name;
  std::vector<KeyEntry> entries;
  // Its length also sets the number of polls made. The list of waiting counts needs one number for
  // each poll, or the comparison fails.
  std::vector<Codes> results;
  std::vector<std::size_t> waiting;
};

class EntrySequence : public KeyboardPollTest,
                      public ::testing::WithParamInterface<SequenceCase> {};

// All entries are queued before the first poll, so each count shows how many entries the polls so
// far have used up.
TEST_P(EntrySequence, EachPollTakesWhatItShould) {
  const SequenceCase& c = GetParam();
  std::vector<Codes> results;
  std::vector<std::size_t> waiting;
  const int status = RunBody([&] {
    for (const KeyEntry entry : c.entries) Press(entry);
    for (std::size_t i = 0; i < c.results.size(); ++i) {
      results.push_back(Poll());
      waiting.push_back(Waiting());
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(results, c.results);
  EXPECT_EQ(waiting, c.waiting);
}

constexpr KeyEntry kA{'a', 0x1E};
constexpr KeyEntry kB{'b', 0x30};
constexpr KeyEntry kCtrlBreak{0, 0};
// Scan code 0x8D is the first one after the last range in kPassedOn, so this entry is dropped.
constexpr KeyEntry kCtrlUp{0, 0x8D};

// Dropped entries come in two kinds. {0, 0} is skipped within the same poll, which goes on to the
// next entry, while the others use up the poll and give an empty result. With {0, 0}, {0, 0x8D}
// and the letter a queued, the first poll passes over one entry, drops the second and leaves 1
// waiting; the second poll gives 97.
INSTANTIATE_TEST_SUITE_P(
    KeyboardPoll, EntrySequence,
    ::testing::Values(
        SequenceCase{"CtrlBreakThenLetter", {kCtrlBreak, kA}, {{97}, {}}, {0, 0}},
        SequenceCase{"TwoCtrlBreaksThenLetter", {kCtrlBreak, kCtrlBreak, kA}, {{97}}, {0}},
        SequenceCase{"UnrecognisedKeyThenLetter", {kCtrlUp, kA}, {{}, {97}}, {1, 0}},
        SequenceCase{"Code253ThenLetter", {{253, 0}, kA}, {{}, {97}}, {1, 0}},
        SequenceCase{"E0WithScanCode0ThenLetter", {{0xE0, 0}, kA}, {{}, {97}}, {1, 0}},
        SequenceCase{
            "CtrlBreakThenUnrecognisedThenLetter", {kCtrlBreak, kCtrlUp, kA}, {{}, {97}}, {1, 0}},
        SequenceCase{"OneKeyPerPoll", {kA, kB}, {{97}, {98}, {}}, {1, 0, 0}},
        SequenceCase{"ExtendedThenLetter", {{0, 0x3B}, kA}, {{0, 59}, {97}}, {1, 0}}),
    CaseName());

TEST_F(KeyboardPollTest, EveryScanCodeWithCharacterCode0E0hOrF0hIsPassedOnOrDropped) {
  int passed_on = 0;
  for (const ExtendedKeys& keys : kPassedOn) passed_on += keys.last - keys.first + 1;
  // Checks the table before relying on it: a mistyped or missing range would usually change the
  // sum.
  ASSERT_EQ(passed_on, 105) << "the table above";

  std::vector<std::string> wrong;
  const int status = RunBody([&] {
    for (const int character : {0x00, 0xE0, 0xF0}) {
      // The counter is an int because an eight-bit one would wrap from 255 to 0 and the loop would
      // not end.
      for (int scan = 0; scan <= 255; ++scan) {
        const auto scan_code = static_cast<std::uint8_t>(scan);
        Press({static_cast<std::uint8_t>(character), scan_code});
        const Codes polled = Poll();
        const Codes expected = PassedOn(scan) ? Codes{0, scan_code} : Codes{};
        // An entry left in the queue is reported as well, since it would be polled in place of the
        // next one and spoil the results that follow.
        if (polled != expected || Waiting() != 0) {
          // Mismatches are collected as decimal pairs, so one failure message lists all of them.
          wrong.push_back(std::to_string(character) + "/" + std::to_string(scan));
        }
        // The function takes only the scan code, so asking it once per code, in the pass with
        // character code 0, is enough.
        if (character == 0 && console::IsRecognisedExtendedKey(scan_code) != PassedOn(scan)) {
          wrong.push_back("recognised " + std::to_string(scan));
        }
      }
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(wrong, std::vector<std::string>{}) << "character code / scan code";
}

TEST_F(KeyboardPollTest, RedirectedInputGivesEachByteAsAKeyAndLeavesTheKeyboard) {
  dos.stdin_is_console = false;
  // Bytes 0 and 253 are in the list because redirected input has no special codes: 0 gives a
  // string of one code instead of starting an extended key, and 253 is not dropped. There is one
  // byte for each of the five polls, because a poll past the end would end the run.
  dos.stdin_bytes = {'a', 0, 253, 255, 13};
  std::vector<Codes> polls;
  std::size_t keys_left = 0;
  const int status = RunBody([&] {
    Press(kA);
    for (int i = 0; i < 5; ++i) polls.push_back(Poll());
    keys_left = Waiting();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(polls, (std::vector<Codes>{{'a'}, {0}, {253}, {255}, {13}}));
  EXPECT_EQ(keys_left, 1U) << "the keyboard is not looked at";
}

TEST_F(KeyboardPollTest, RedirectedInputWithNothingWaitingGivesTheEmptyString) {
  dos.stdin_is_console = false;
  // Tells input that has nothing to offer yet from input that is over. In the first case a poll
  // gives the empty string; in the second it ends the program.
  dos.stdin_ends = false;
  std::vector<Codes> polls;
  const int status = RunBody([&] {
    polls.push_back(Poll());
    polls.push_back(Poll());
    dos.stdin_bytes.push_back('k');
    polls.push_back(Poll());
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(polls, (std::vector<Codes>{{}, {}, {'k'}}));
}

TEST_F(KeyboardPollTest, EndOfRedirectedInputEndsTheProgramNormally) {
  dos.stdin_is_console = false;
  dos.stdin_bytes = {'1', '2'};
  std::vector<Codes> polls;
  bool went_on = false;
  // Run in mode 13 so that the end of the program has a display to give back, which the last check
  // looks at.
  const int status = RunInMode13([&] {
    polls.push_back(Poll());
    polls.push_back(Poll());
    // Poll() is evaluated before push_back can add anything, so a poll that does not return leaves
    // the list with two results.
    polls.push_back(Poll());
    went_on = true;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(polls, (std::vector<Codes>{{'1'}, {'2'}})) << "the third poll does not return";
  EXPECT_FALSE(went_on);
  EXPECT_TRUE(dos.stdout_bytes.empty()) << "no message";
  EXPECT_TRUE(dos.diagnostics.empty());
  EXPECT_EQ(machine.vga().mode(), platform::kTextMode80x25) << "the display is given back";
}

struct EqualsCase {
  std::string name;
  Codes a;
  Codes b;
  bool equal;
};

// Compares plain code lists and needs no run, hence no console fixture.
class StringEqualsCases : public ::testing::TestWithParam<EqualsCase> {};

TEST_P(StringEqualsCases, ComparesLengthAndEveryCodeInEitherOrder) {
  const EqualsCase& c = GetParam();
  EXPECT_EQ(console::StringEquals(c.a, c.b), c.equal);
  EXPECT_EQ(console::StringEquals(c.b, c.a), c.equal);
}

// Code 0 counts like any other code and does not end a string: {} differs from {0}, and {0} from
// {0, 0}.
INSTANTIATE_TEST_SUITE_P(KeyboardPoll, StringEqualsCases,
                         ::testing::Values(EqualsCase{"BothEmpty", {}, {}, true},
                                           EqualsCase{"EmptyAndCode0", {}, {0}, false},
                                           EqualsCase{"EmptyAndExtendedKey", {0, 59}, {}, false},
                                           EqualsCase{"SameCode", {97}, {97}, true},
                                           EqualsCase{"OtherCode", {97}, {98}, false},
                                           EqualsCase{"SameExtendedKey", {0, 59}, {0, 59}, true},
                                           EqualsCase{"OtherScanCode", {0, 59}, {0, 60}, false},
                                           EqualsCase{"Prefix", {0}, {0, 0}, false},
                                           EqualsCase{"HighCodes", {255, 128}, {255, 128}, true}),
                         CaseName());

TEST_F(KeyboardPollTest, EmptyPollResultEqualsTheEmptyString) {
  // Both flags start as the opposite of what is expected, so a body that stopped early would fail
  // the checks.
  bool no_key = false;
  bool key = true;
  const int status = RunBody([&] {
    const console::String empty;
    no_key = console::StringEquals(console::KeyPoll(), empty);
    Press({0, 0x3B});
    key = console::StringEquals(console::KeyPoll(), empty);
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(no_key);
  EXPECT_FALSE(key);
}

class CharStringOf : public KeyboardPollTest, public ::testing::WithParamInterface<std::int16_t> {};

TEST_P(CharStringOf, CodesFrom0To255MakeOneCodeStrings) {
  Codes made;
  const int status = RunBody([&] { made = CodesOf(console::CharString(GetParam())); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(made, Codes{static_cast<std::uint8_t>(GetParam())});
}

// 253 is an ordinary value here, although the keyboard poll drops that character code.
INSTANTIATE_TEST_SUITE_P(KeyboardPoll, CharStringOf, ::testing::Values(0, 1, 32, 159, 253, 255));

class RefusedCharString : public KeyboardPollTest,
                          public ::testing::WithParamInterface<std::int16_t> {};

TEST_P(RefusedCharString, IsAnIllegalFunctionCall) {
  dos.stdin_is_console = false;  // no prompt to wait at
  bool went_on = false;
  const int status = RunBody([&] {
    (void)console::CharString(GetParam());
    went_on = true;
  });
  ExpectIllegalFunctionCall(status);
  EXPECT_FALSE(went_on);
}

// Cut down to eight bits these would all pass for codes: 256 and -32768 become 0, -1 and 32767
// become 255. The range therefore has to be checked on the full 16-bit value.
INSTANTIATE_TEST_SUITE_P(KeyboardPoll, RefusedCharString,
                         ::testing::Values(256, -1, 32767, -32768));

}  // namespace
}  // namespace velmox::testing
