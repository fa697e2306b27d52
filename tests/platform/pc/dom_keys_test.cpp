/*
 * Checks how browser key events turn into keyboard entries, each a character byte with a scan
 * byte, or into nothing. The table tests go through ExpectEntries to EntryOfKeyDown, which judges
 * one event from its code, its key text and its modifiers. The last test uses DomKeyboard instead,
 * because a code typed with Alt on the keypad has to be remembered from one event to the next and
 * is delivered when Alt is released.
 */
#include "platform/pc/dom_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace velmox::platform::dom_keys {
namespace {

// Neither helper's entry carries a typed character: the first byte is E0h here and 0 in Ext, and
// the scan byte tells the key. The plain arrow and Delete keys are expected in this form, function
// keys in the other.
constexpr KeyEntry Grey(std::uint8_t scan) { return {0xE0, scan}; }
constexpr KeyEntry Ext(std::uint8_t scan) { return {0x00, scan}; }

// An empty `entry` means that the event must give no key at all, which differs from an entry of
// two zero bytes.
struct Case {
  DomKeyEvent event;
  std::optional<KeyEntry> entry;
};

// Names the modifiers that are held, so a shifted A reads: KeyA 'A' shift.
std::string Describe(const DomKeyEvent& event) {
  return std::string(event.code) + " '" + std::string(event.key) + "'" +
         (event.shift ? " shift" : "") + (event.ctrl ? " ctrl" : "") + (event.alt ? " alt" : "") +
         (event.meta ? " meta" : "");
}

// A failed row does not stop the others. The description is needed because each failure is
// reported from the same line of this loop.
void ExpectEntries(std::initializer_list<Case> cases) {
  for (const Case& row : cases) {
    EXPECT_EQ(EntryOfKeyDown(row.event), row.entry) << Describe(row.event);
  }
}

// `key` gives the character and `code` the scan byte, so the German z at KeyY is 'z' with 15h, the
// scan of US Y. The bytes C3 B6 are U+00F6, which is 94h in code page 437. With an empty `code`
// the character still counts, with scan 0.
TEST(DomKeys, TypingKeysTakeTheirCharacterFromKeyAndTheirScanFromCode) {
  ExpectEntries({
      {{.code = "KeyA", .key = "a"}, KeyEntry{'a', 0x1E}},
      {{.code = "KeyA", .key = "A", .shift = true}, KeyEntry{'A', 0x1E}},
      {{.code = "Digit1", .key = "!", .shift = true}, KeyEntry{'!', 0x02}},
      {{.code = "Space", .key = " "}, KeyEntry{' ', 0x39}},
      {{.code = "Slash", .key = "/"}, KeyEntry{'/', 0x35}},
      {{.code = "IntlBackslash", .key = "<"}, KeyEntry{'<', 0x56}},
      // A German layout: the key at US Y types z, and a character outside
      // ASCII is its code page 437 code.
      {{.code = "KeyY", .key = "z"}, KeyEntry{'z', 0x15}},
      {{.code = "Semicolon", .key = "\xC3\xB6"}, KeyEntry{0x94, 0x27}},
      // A character with no code page 437 code, and dead keys, give nothing.
      {{.code = "KeyE", .key = "\xE2\x82\xAC", .alt = false}, std::nullopt},
      {{.code = "BracketRight", .key = "Dead"}, std::nullopt},
      {{.code = "", .key = "\xC3\xA9"}, KeyEntry{0x82, 0x00}},
  });
}

// With Ctrl a letter gives the low five bits of its character: 'c' is 63h, which leaves 03h. Here
// the scan byte follows the label too, so the German Ctrl+Z has 2Ch and not the 15h of its
// position. A Cyrillic label is no US key, so KeyQ decides: 11h and 10h. With Ctrl and Alt
// together, the Alt entry is expected.
TEST(DomKeys, CtrlAndAltFollowTheKeysLabel) {
  ExpectEntries({
      {{.code = "KeyC", .key = "c", .ctrl = true}, KeyEntry{0x03, 0x2E}},
      {{.code = "KeyC", .key = "C", .shift = true, .ctrl = true}, KeyEntry{0x03, 0x2E}},
      {{.code = "KeyH", .key = "h", .ctrl = true}, KeyEntry{0x08, 0x23}},
      {{.code = "KeyM", .key = "m", .ctrl = true}, KeyEntry{0x0D, 0x32}},
      {{.code = "Digit2", .key = "2", .ctrl = true}, Ext(0x03)},
      {{.code = "Digit6", .key = "6", .ctrl = true}, KeyEntry{0x1E, 0x07}},
      {{.code = "Minus", .key = "-", .ctrl = true}, KeyEntry{0x1F, 0x0C}},
      {{.code = "BracketLeft", .key = "[", .ctrl = true}, KeyEntry{0x1B, 0x1A}},
      {{.code = "Backslash", .key = "\\", .ctrl = true}, KeyEntry{0x1C, 0x2B}},
      {{.code = "Space", .key = " ", .ctrl = true}, KeyEntry{' ', 0x39}},
      {{.code = "Digit1", .key = "1", .ctrl = true}, std::nullopt},
      // A German layout's Ctrl+Z is on the US Y key.
      {{.code = "KeyY", .key = "z", .ctrl = true}, KeyEntry{0x1A, 0x2C}},
      // A label that is no US key: the key's position counts.
      {{.code = "KeyQ", .key = "\xD0\xB9", .ctrl = true}, KeyEntry{0x11, 0x10}},
      {{.code = "KeyX", .key = "x", .alt = true}, Ext(0x2D)},
      {{.code = "Digit0", .key = "0", .alt = true}, Ext(0x81)},
      {{.code = "Equal", .key = "=", .alt = true}, Ext(0x83)},
      {{.code = "Comma", .key = ",", .alt = true}, Ext(0x33)},
      {{.code = "Space", .key = " ", .alt = true}, KeyEntry{' ', 0x39}},
      {{.code = "IntlBackslash", .key = "<", .alt = true}, Ext(0x56)},
      {{.code = "KeyA", .key = "a", .ctrl = true, .alt = true}, Ext(0x1E)},
  });
}

// Modifiers select a different entry for the same key: F1 is 3Bh alone and 54h with Shift.
// Ctrl+Pause gives an entry of two zero bytes, while Pause alone gives none.
TEST(DomKeys, KeysThatTypeNothingComeFromTheSharedTable) {
  ExpectEntries({
      {{.code = "F1", .key = "F1"}, Ext(0x3B)},
      {{.code = "F12", .key = "F12"}, Ext(0x86)},
      {{.code = "F1", .key = "F1", .shift = true}, Ext(0x54)},
      {{.code = "F10", .key = "F10", .ctrl = true}, Ext(0x67)},
      {{.code = "F11", .key = "F11", .alt = true}, Ext(0x8B)},
      {{.code = "ArrowUp", .key = "ArrowUp"}, Grey(0x48)},
      {{.code = "ArrowUp", .key = "ArrowUp", .ctrl = true}, Grey(0x8D)},
      {{.code = "ArrowLeft", .key = "ArrowLeft", .alt = true}, Ext(0x9B)},
      {{.code = "Delete", .key = "Delete"}, Grey(0x53)},
      {{.code = "Tab", .key = "Tab"}, KeyEntry{0x09, 0x0F}},
      {{.code = "Tab", .key = "Tab", .shift = true}, Ext(0x0F)},
      {{.code = "Enter", .key = "Enter"}, KeyEntry{0x0D, 0x1C}},
      {{.code = "Enter", .key = "Enter", .ctrl = true}, KeyEntry{0x0A, 0x1C}},
      {{.code = "Escape", .key = "Escape"}, KeyEntry{0x1B, 0x01}},
      {{.code = "Backspace", .key = "Backspace"}, KeyEntry{0x08, 0x0E}},
      {{.code = "Backspace", .key = "Backspace", .ctrl = true}, KeyEntry{0x7F, 0x0E}},
      {{.code = "Pause", .key = "Cancel", .ctrl = true}, Ext(0x00)},
      {{.code = "Pause", .key = "Pause"}, std::nullopt},
      {{.code = "PrintScreen", .key = "PrintScreen", .ctrl = true}, Ext(0x72)},
  });
}

// The event has no NumLock field here, so the key text decides: Numpad8 is a digit if it says "8"
// and a cursor key if it says "ArrowUp". That cursor key has 0 as its first byte, unlike the E0h
// of the separate arrow. Enter and the slash keep their character but have E0h as the scan byte.
TEST(DomKeys, TheKeypadFollowsNumLockAsTheKeyShowsIt) {
  ExpectEntries({
      {{.code = "Numpad8", .key = "8"}, KeyEntry{'8', 0x48}},
      {{.code = "Numpad8", .key = "ArrowUp"}, Ext(0x48)},
      {{.code = "Numpad5", .key = "Clear"}, std::nullopt},
      {{.code = "NumpadDecimal", .key = "Delete"}, Ext(0x53)},
      {{.code = "Numpad7", .key = "7", .ctrl = true}, Ext(0x77)},
      {{.code = "NumpadEnter", .key = "Enter"}, KeyEntry{0x0D, 0xE0}},
      {{.code = "NumpadDivide", .key = "/"}, KeyEntry{'/', 0xE0}},
      {{.code = "NumpadAdd", .key = "+", .alt = true}, Ext(0x4E)},
  });
}

// Alt+Enter types nothing because it is the full-screen toggle, which IsFullScreenToggle
// recognises on both Enter keys. Ctrl+Enter is not a toggle and keeps its own entry. A held Meta
// key suppresses even a plain letter.
TEST(DomKeys, ModifiersSystemKeysAndTheFullScreenToggleGiveNoKey) {
  ExpectEntries({
      {{.code = "ShiftLeft", .key = "Shift", .shift = true}, std::nullopt},
      {{.code = "ControlRight", .key = "Control", .ctrl = true}, std::nullopt},
      {{.code = "AltLeft", .key = "Alt", .alt = true}, std::nullopt},
      {{.code = "CapsLock", .key = "CapsLock"}, std::nullopt},
      {{.code = "KeyL", .key = "l", .meta = true}, std::nullopt},
      {{.code = "Enter", .key = "Enter", .alt = true}, std::nullopt},
      {{.code = "NumpadEnter", .key = "Enter", .alt = true}, std::nullopt},
      {{.code = "ContextMenu", .key = "ContextMenu"}, std::nullopt},
  });
  EXPECT_TRUE(IsFullScreenToggle({.code = "Enter", .key = "Enter", .alt = true}));
  EXPECT_TRUE(IsFullScreenToggle({.code = "NumpadEnter", .key = "Enter", .alt = true}));
  EXPECT_FALSE(IsFullScreenToggle({.code = "Enter", .key = "Enter", .ctrl = true}));
}

// The code builds up in decimal: 2, then 25, then 251. Digits give no key of their own, and
// repeated Alt presses between them must not clear what has been typed.
TEST(DomKeys, AltWithKeypadDigitsEntersACodeWhenAltIsLetGo) {
  DomKeyboard keyboard;
  const DomKeyEvent alt{.code = "AltLeft", .key = "Alt", .alt = true};
  const auto digit = [](std::string_view code) {
    // The key text is left empty, so the digit has to come from `code`.
    return DomKeyEvent{.code = code, .key = "", .alt = true};
  };
  EXPECT_EQ(keyboard.KeyDown(alt), std::nullopt);
  for (const std::string_view code : {"Numpad2", "Numpad5", "Numpad1"}) {
    EXPECT_EQ(keyboard.KeyDown(digit(code)), std::nullopt) << code;
    EXPECT_EQ(keyboard.KeyDown(alt), std::nullopt) << "Alt repeats while held";
  }
  // The finished code arrives as the character, with scan 0. Delivering it clears it, so a second
  // release gives nothing.
  EXPECT_EQ(keyboard.KeyUp(alt), (KeyEntry{251, 0}));
  EXPECT_EQ(keyboard.KeyUp(alt), std::nullopt) << "delivered once";

  // 300 wraps to 44; another key between the digits ends the code unentered.
  for (const std::string_view code : {"Numpad3", "Numpad0", "Numpad0"})
    keyboard.KeyDown(digit(code));
  // The release of the right Alt key delivers as well, with the `alt` flag already off. The digits
  // build 3, 30 and 300, and 300 - 256 = 44.
  EXPECT_EQ(keyboard.KeyUp({.code = "AltRight", .key = "Alt"}), (KeyEntry{44, 0}));
  keyboard.KeyDown(digit("Numpad6"));
  // KeyX gives its normal Alt entry and discards the 6 typed before it, so the release that
  // follows has nothing to deliver.
  EXPECT_EQ(keyboard.KeyDown({.code = "KeyX", .key = "x", .alt = true}), Ext(0x2D));
  EXPECT_EQ(keyboard.KeyUp(alt), std::nullopt);
  EXPECT_EQ(keyboard.KeyDown({.code = "KeyA", .key = "a"}), (KeyEntry{'a', 0x1E}));
  // Without an Alt code pending, releasing a key gives nothing; its entry came with the press.
  EXPECT_EQ(keyboard.KeyUp({.code = "KeyA", .key = "a"}), std::nullopt);
}

}  // namespace
}  // namespace velmox::platform::dom_keys
