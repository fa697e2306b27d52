/*
 * Checks how key presses become the PC's pairs of character and scan code. The free functions are
 * tested as lookups: from a character to its key and shift state, from a key's place and label to
 * the key meant, and from a typed character to its entry. KeyboardState is tested through
 * sequences of calls, because it carries a half-typed Alt code or a screen-save request from one
 * call to the next. Such a request goes from Press through PassRequests into a Keyboard queue,
 * apart from the key entries, and is gone once taken.
 */
#include "platform/pc/key_codes.h"

#include <gtest/gtest.h>

#include <string_view>

namespace velmox::platform::pc_keys {
namespace {

constexpr Modifiers kAlt{.alt = true};

// Takes lower-case letters only, since the offset counts from 'a': L('c') asks for Letter(2).
constexpr Key L(char letter) { return Letter(letter - 'a'); }

TEST(PcKeyboard, EveryPrintableCharacterHasItsUsKey) {
  // Each printable character, typed on its key in its shift state, is itself.
  for (int c = 0x20; c < 0x7F; ++c) {
    const auto byte = static_cast<std::uint8_t>(c);
    const auto stroke = StrokeOf(byte);
    ASSERT_TRUE(stroke.has_value()) << static_cast<char>(c);
    // A round trip: 'A' becomes its key with Shift, and that pair must give 'A' back.
    EXPECT_EQ(EntryOf(stroke->key, {.shift = stroke->shift})->character, c) << static_cast<char>(c);
  }
  // The round trip would also pass if both directions swapped the same two keys, so these cases
  // pin some characters to named keys.
  struct Case {
    char c;
    Key key;
    bool shift;
  };
  for (const Case k :
       {Case{'a', Key::kA, false}, Case{'A', Key::kA, true}, Case{'!', Digit(1), true},
        Case{'@', Digit(2), true}, Case{')', Key::kDigit0, true}, Case{'_', Key::kMinus, true},
        Case{'|', Key::kBackslash, true}, Case{'~', Key::kBackquote, true},
        Case{' ', Key::kSpace, false}, Case{'/', Key::kSlash, false}}) {
    const auto stroke = StrokeOf(static_cast<std::uint8_t>(k.c));
    ASSERT_TRUE(stroke.has_value()) << k.c;
    EXPECT_EQ(stroke->key, k.key) << k.c;
    EXPECT_EQ(stroke->shift, k.shift) << k.c;
  }
  // Values on either side of 20h to 7Eh have no stroke, not even Tab (09h) and Esc (1Bh), which
  // have keys of their own.
  for (const int c : {0x00, 0x09, 0x1B, 0x7F, 0x80, 0xE9}) {
    EXPECT_FALSE(StrokeOf(static_cast<std::uint8_t>(c)).has_value()) << c;
  }
}

TEST(PcKeyboard, TheKeyMeantFollowsTheLabelWhereItIsAUsKey) {
  EXPECT_EQ(KeyMeant(L('q'), U'a'), Key::kA) << "AZERTY";
  EXPECT_EQ(KeyMeant(L('y'), U'Z'), Key::kZ) << "either case";
  EXPECT_EQ(KeyMeant(L('c'), U'\u0441'), L('c')) << "Cyrillic: the place";
  EXPECT_EQ(KeyMeant(Digit(1), U'!'), Digit(1)) << "a shifted label is no key's own";
  // The backslash is also kBackslash's label, so a search by label alone could move this key to
  // another place.
  EXPECT_EQ(KeyMeant(Key::kIntlBackslash, U'\\'), Key::kIntlBackslash)
      << "a key that types its label is itself";
  EXPECT_EQ(KeyMeant(Key::kF1, U'a'), Key::kF1) << "only typing keys have labels";
  EXPECT_EQ(KeyMeant(std::nullopt, U'x'), L('x')) << "an unknown place with a US label";
  EXPECT_EQ(KeyMeant(std::nullopt, U'\u00E9'), std::nullopt);
  EXPECT_EQ(KeyMeant(L('m'), std::nullopt), L('m'));
}

TEST(PcKeyboard, TypedCharactersCarryTheirTypingKeysScanCode) {
  // The character is kept as given; the key adds only its scan code, and without a typing key that
  // is 0.
  EXPECT_EQ(Typed(0x94, Key::kSemicolon), (KeyEntry{0x94, 0x27}));
  EXPECT_EQ(Typed('<', Key::kIntlBackslash), (KeyEntry{'<', 0x56}));
  EXPECT_EQ(Typed(0x82, std::nullopt), (KeyEntry{0x82, 0x00}));
  EXPECT_EQ(Typed('5', Key::kPad5), (KeyEntry{'5', 0x00})) << "no typing key";
}

TEST(PcKeyboard, AltWithKeypadDigitsEntersACodeWhenAltIsLetGo) {
  KeyboardState keyboard;
  EXPECT_EQ(keyboard.ReleaseAlt(), std::nullopt) << "Alt alone enters nothing";
  // The digits build a decimal number, ((2 * 10) + 5) * 10 + 1 = 251, and each press gives no
  // entry of its own.
  for (const int digit : {2, 5, 1})
    EXPECT_EQ(keyboard.Press(KeypadDigit(digit), kAlt), std::nullopt);
  EXPECT_EQ(keyboard.ReleaseAlt(), (KeyEntry{251, 0}));
  EXPECT_EQ(keyboard.ReleaseAlt(), std::nullopt) << "entered once";

  for (const int digit : {3, 2, 1}) keyboard.Press(KeypadDigit(digit), kAlt);
  EXPECT_EQ(keyboard.ReleaseAlt(), (KeyEntry{65, 0})) << "321 modulo 256";
  // A code of 0 is still an entry, unlike no code at all, so having typed a digit must be told
  // apart from the value.
  keyboard.Press(Key::kPad0, {.alt = true, .num_lock = true});
  EXPECT_EQ(keyboard.ReleaseAlt(), (KeyEntry{0, 0})) << "whatever Num Lock says";

  keyboard.Press(Key::kPad6, kAlt);
  EXPECT_EQ(keyboard.Press(Key::kF1, kAlt), (KeyEntry{0, 0x68})) << "another key is itself";
  EXPECT_EQ(keyboard.ReleaseAlt(), std::nullopt) << "and ends the code";

  EXPECT_EQ(keyboard.Press(Key::kPad6, {.alt = true, .ctrl = true}), std::nullopt);
  EXPECT_EQ(keyboard.ReleaseAlt(), std::nullopt) << "Ctrl+Alt with a digit is no code";

  keyboard.Press(Key::kPad6, kAlt);
  // Reset drops the half-typed 6, so letting go of Alt afterwards enters nothing.
  keyboard.Reset();
  EXPECT_EQ(keyboard.ReleaseAlt(), std::nullopt);
}

TEST(PcKeyboard, AltWithEitherEnterSwitchesFullScreen) {
  EXPECT_TRUE(TogglesFullScreen(Key::kEnter, kAlt));
  EXPECT_TRUE(TogglesFullScreen(Key::kPadEnter, {.shift = true, .alt = true}));
  EXPECT_FALSE(TogglesFullScreen(Key::kEnter, {.ctrl = true}));
  EXPECT_FALSE(TogglesFullScreen(L('x'), kAlt));
}

TEST(PcKeyboard, PrintScreenAloneSavesTheScreenAndGivesNoKey) {
  struct Case {
    const char* name;
    Modifiers modifiers;
    bool saves;
    std::optional<KeyEntry> entry;
  };
  for (const Case& c : {
           Case{"alone", {}, true, std::nullopt},
           Case{"with Shift", {.shift = true}, true, std::nullopt},
           Case{"with Ctrl: the key 7200h", {.ctrl = true}, false, KeyEntry{0, 0x72}},
           Case{"with Alt: SysRq, no key", kAlt, false, std::nullopt},
       }) {
    // A fresh state for each case, so that no request is left over from the case before.
    KeyboardState keyboard;
    EXPECT_EQ(keyboard.Press(Key::kPrintScreen, c.modifiers), c.entry) << c.name;
    Keyboard queue;
    keyboard.PassRequests(queue);
    EXPECT_EQ(queue.TakeScreenSaveRequest(), c.saves) << c.name;
    EXPECT_TRUE(queue.empty()) << c.name;
    // Asked once, taken once.
    EXPECT_FALSE(queue.TakeScreenSaveRequest()) << c.name;
    // PassRequests must take the request out of the state as it hands it on, or the next pass
    // would ask for a second save.
    EXPECT_FALSE(keyboard.TakeScreenSave()) << c.name;
  }
  // Twice before the machine looks: one request.
  KeyboardState keyboard;
  // The request is a flag and not a count: two presses, each passed on before the queue is looked
  // at, leave one to take.
  Keyboard queue;
  keyboard.Press(Key::kPrintScreen, {});
  keyboard.PassRequests(queue);
  keyboard.Press(Key::kPrintScreen, {});
  keyboard.PassRequests(queue);
  EXPECT_TRUE(queue.TakeScreenSaveRequest());
  EXPECT_FALSE(queue.TakeScreenSaveRequest());
  // Any other key asks for nothing.
  keyboard.Press(L('p'), {});
  EXPECT_FALSE(keyboard.TakeScreenSave());
}

TEST(PcKeyboard, PrintScreenHeldSavesOnceEachTimeItGoesDown) {
  struct Step {
    Modifiers modifiers;
    // True for a press that comes from the key being held down, false when it goes down anew.
    bool repeat;
    bool saves;
    std::optional<KeyEntry> entry;
  };
  // Looked at after each press, as the machine does between its waits.
  const std::vector<Step> steps = {
      {{}, false, true, std::nullopt},
      {{}, true, false, std::nullopt},
      {{}, true, false, std::nullopt},
      {{}, false, true, std::nullopt},
      {{.shift = true}, true, false, std::nullopt},
      // Ctrl+PrtSc held repeats its key as any key does.
      {{.ctrl = true}, false, false, KeyEntry{0, 0x72}},
      {{.ctrl = true}, true, false, KeyEntry{0, 0x72}},
  };
  // One state serves all the steps, so their order matters: the fourth saves again because its
  // press is no repeat, though no release was reported.
  KeyboardState keyboard;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    EXPECT_EQ(keyboard.Press(Key::kPrintScreen, step.modifiers, step.repeat), step.entry) << i;
    // Taking the request after each press clears it; otherwise the first step's request would
    // still show at the second, which expects none.
    EXPECT_EQ(keyboard.TakeScreenSave(), step.saves) << i;
  }
}

}  // namespace
}  // namespace velmox::platform::pc_keys
