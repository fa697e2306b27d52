#include "platform/browser/dom_keys.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "platform/pc/key_conformance.h"

namespace velmox::platform::dom_keys {
namespace {

using key_conformance::Row;

constexpr KeyEntry Ext(std::uint8_t scan) { return {0x00, scan}; }

// What a browser on a US layout puts in `key` for a row's key: the character
// typed, or the key's name, which for the keypad without Num Lock (or with
// Shift against it) is the function beneath.
std::string DomKeyOf(const Row& row) {
  const bool shift = (row.held & key_conformance::kShift) != 0;
  const bool num_lock = (row.held & key_conformance::kNumLock) != 0;
  if (const auto us = key_conformance::UsCharacters(row.key); !us.empty()) {
    return std::string(1, us[shift ? 1 : 0]);
  }
  constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kKeypad = {{
      {"Numpad0", "0Insert"},
      {"Numpad1", "1End"},
      {"Numpad2", "2ArrowDown"},
      {"Numpad3", "3PageDown"},
      {"Numpad4", "4ArrowLeft"},
      {"Numpad5", "5Clear"},
      {"Numpad6", "6ArrowRight"},
      {"Numpad7", "7Home"},
      {"Numpad8", "8ArrowUp"},
      {"Numpad9", "9PageUp"},
      {"NumpadDecimal", ".Delete"},
  }};
  for (const auto& [code, names] : kKeypad) {
    if (code == row.key) {
      return num_lock != shift ? std::string(names.substr(0, 1)) : std::string(names.substr(1));
    }
  }
  constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kNamed = {{
      {"NumpadDivide", "/"},
      {"NumpadMultiply", "*"},
      {"NumpadSubtract", "-"},
      {"NumpadAdd", "+"},
      {"NumpadEnter", "Enter"},
  }};
  for (const auto& [code, name] : kNamed) {
    if (code == row.key) return std::string(name);
  }
  return std::string(row.key);  // "F1", "Escape", "ArrowUp", "PageUp", ...
}

TEST(DomKeys, GiveWhatThePcKeyboardGives) {
  for (const Row& row : key_conformance::kRows) {
    if ((row.seen & key_conformance::kPage) == 0) continue;
    SCOPED_TRACE(key_conformance::Describe(row));
    const std::string key = DomKeyOf(row);
    const DomKeyEvent event{.code = row.key,
                            .key = key,
                            .shift = (row.held & key_conformance::kShift) != 0,
                            .ctrl = (row.held & key_conformance::kCtrl) != 0,
                            .alt = (row.held & key_conformance::kAlt) != 0};
    DomKeyboard keyboard;
    const auto down = keyboard.KeyDown(event);
    EXPECT_EQ(keyboard.KeyUp(event), std::nullopt);
    EXPECT_EQ(down, row.entry);
  }
}

struct Case {
  DomKeyEvent event;
  std::optional<KeyEntry> entry;
};

std::string Describe(const DomKeyEvent& event) {
  return std::string(event.code) + " '" + std::string(event.key) + "'" +
         (event.shift ? " shift" : "") + (event.ctrl ? " ctrl" : "") + (event.alt ? " alt" : "") +
         (event.meta ? " meta" : "");
}

void ExpectEntries(std::initializer_list<Case> cases) {
  for (const Case& row : cases) {
    DomKeyboard keyboard;
    EXPECT_EQ(keyboard.KeyDown(row.event), row.entry) << Describe(row.event);
  }
}

TEST(DomKeys, TypingKeysTakeTheirCharacterFromTheLayout) {
  ExpectEntries({
      // A German layout: the key at US Y types z, and a character outside
      // ASCII is its code page 437 code.
      {{.code = "KeyY", .key = "z"}, KeyEntry{'z', 0x15}},
      {{.code = "Semicolon", .key = "\xC3\xB6"}, KeyEntry{0x94, 0x27}},
      {{.code = "IntlBackslash", .key = "<"}, KeyEntry{'<', 0x56}},
      // A character with no code page 437 code, and dead keys, give nothing.
      {{.code = "KeyE", .key = "\xE2\x82\xAC"}, std::nullopt},
      {{.code = "BracketRight", .key = "Dead"}, std::nullopt},
      {{.code = "", .key = "\xC3\xA9"}, KeyEntry{0x82, 0x00}},
      // An over-long form of '/' is no character.
      {{.code = "Slash", .key = "\xC0\xAF"}, std::nullopt},
  });
}

TEST(DomKeys, CtrlAndAltFollowTheKeysLabel) {
  ExpectEntries({
      // A German layout's Ctrl+Z is on the US Y key, its Alt+Y on the US Z.
      {{.code = "KeyY", .key = "z", .ctrl = true}, KeyEntry{0x1A, 0x2C}},
      {{.code = "KeyZ", .key = "y", .alt = true}, Ext(0x15)},
      // A label that is no US key: the key's place counts.
      {{.code = "KeyQ", .key = "\xD0\xB9", .ctrl = true}, KeyEntry{0x11, 0x10}},
      {{.code = "IntlBackslash", .key = "<", .alt = true}, Ext(0x56)},
      // Shifted labels are no US key's own: Ctrl+Shift+1 stays on 1.
      {{.code = "Digit1", .key = "!", .shift = true, .ctrl = true}, std::nullopt},
  });
}

TEST(DomKeys, ModifiersSystemKeysAndTheFullScreenToggleGiveNoKey) {
  ExpectEntries({
      {{.code = "ShiftLeft", .key = "Shift", .shift = true}, std::nullopt},
      {{.code = "ControlRight", .key = "Control", .ctrl = true}, std::nullopt},
      {{.code = "AltLeft", .key = "Alt", .alt = true}, std::nullopt},
      {{.code = "CapsLock", .key = "CapsLock"}, std::nullopt},
      {{.code = "NumLock", .key = "NumLock"}, std::nullopt},
      {{.code = "KeyL", .key = "l", .meta = true}, std::nullopt},
      {{.code = "Enter", .key = "Enter", .alt = true}, std::nullopt},
      {{.code = "ContextMenu", .key = "ContextMenu"}, std::nullopt},
      {{.code = "F13", .key = "F13"}, std::nullopt},
      {{.code = "F0", .key = "F0"}, std::nullopt},
      {{.code = "Numpad10", .key = ""}, std::nullopt},
  });
  // Alt+Enter asks to switch full screen instead.
  struct ToggleCase {
    DomKeyEvent event;
    bool toggles;
  };
  const ToggleCase toggle_cases[] = {
      {{.code = "Enter", .key = "Enter", .alt = true}, true},
      {{.code = "NumpadEnter", .key = "Enter", .alt = true}, true},
      {{.code = "Enter", .key = "Enter", .ctrl = true}, false},
      {{.code = "KeyX", .key = "x", .alt = true}, false},
  };
  for (const ToggleCase& c : toggle_cases) {
    DomKeyboard keys;
    Keyboard queue;
    keys.KeyDown(c.event);
    keys.PassRequests(queue);
    EXPECT_EQ(queue.TakeFullScreenToggleRequest(), c.toggles) << c.event.code;
  }
}

TEST(DomKeys, PrintScreenAloneAsksToSaveTheScreenAndGivesNoKey) {
  struct PrintCase {
    DomKeyEvent event;
    bool saves;
    std::optional<KeyEntry> entry;
  };
  for (const PrintCase& c :
       {PrintCase{{.code = "PrintScreen", .key = "PrintScreen"}, true, std::nullopt},
        PrintCase{{.code = "PrintScreen", .key = "PrintScreen", .ctrl = true},
                  false,
                  KeyEntry{0, 0x72}}}) {
    DomKeyboard keys;
    Keyboard queue;
    EXPECT_EQ(keys.KeyDown(c.event), c.entry) << c.event.ctrl;
    keys.PassRequests(queue);
    EXPECT_EQ(queue.TakeScreenSaveRequest(), c.saves) << c.event.ctrl;
  }
}

// Print Screen held: the browser's repeats of it (KeyboardEvent.repeat) save
// nothing more.
TEST(DomKeys, PrintScreenHeldSavesOnceEachTimeItGoesDown) {
  const DomKeyEvent down{.code = "PrintScreen", .key = "PrintScreen"};
  const DomKeyEvent repeat{.code = "PrintScreen", .key = "PrintScreen", .repeat = true};
  DomKeyboard keys;
  Keyboard queue;
  for (const auto& [event, saves] : std::vector<std::pair<DomKeyEvent, bool>>{
           {down, true}, {repeat, false}, {repeat, false}, {down, true}}) {
    EXPECT_EQ(keys.KeyDown(event), std::nullopt);
    keys.PassRequests(queue);
    EXPECT_EQ(queue.TakeScreenSaveRequest(), saves) << event.repeat;
  }
}

TEST(DomKeys, AltWithKeypadDigitsEntersACodeWhenAltIsLetGo) {
  DomKeyboard keyboard;
  const DomKeyEvent alt{.code = "AltLeft", .key = "Alt", .alt = true};
  const auto digit = [](std::string_view code) {
    return DomKeyEvent{.code = code, .key = "", .alt = true};
  };
  EXPECT_EQ(keyboard.KeyDown(alt), std::nullopt);
  for (const std::string_view code : {"Numpad2", "Numpad5", "Numpad1"}) {
    EXPECT_EQ(keyboard.KeyDown(digit(code)), std::nullopt) << code;
    EXPECT_EQ(keyboard.KeyDown(alt), std::nullopt) << "Alt repeats while held";
  }
  EXPECT_EQ(keyboard.KeyUp(alt), (KeyEntry{251, 0}));
  EXPECT_EQ(keyboard.KeyUp(alt), std::nullopt) << "delivered once";

  // 300 wraps to 44; another key between the digits ends the code unentered.
  for (const std::string_view code : {"Numpad3", "Numpad0", "Numpad0"})
    keyboard.KeyDown(digit(code));
  EXPECT_EQ(keyboard.KeyUp({.code = "AltRight", .key = "Alt"}), (KeyEntry{44, 0}));
  keyboard.KeyDown(digit("Numpad6"));
  EXPECT_EQ(keyboard.KeyDown({.code = "KeyX", .key = "x", .alt = true}), Ext(0x2D));
  EXPECT_EQ(keyboard.KeyUp(alt), std::nullopt);
  keyboard.KeyDown(digit("Numpad6"));
  EXPECT_EQ(keyboard.KeyDown({.code = "KeyA", .key = "a"}), (KeyEntry{'a', 0x1E}));
  EXPECT_EQ(keyboard.KeyUp(alt), std::nullopt) << "a typed key ends the code too";
  // Ctrl+Alt with a digit is no code.
  keyboard.KeyDown({.code = "Numpad6", .key = "6", .ctrl = true, .alt = true});
  EXPECT_EQ(keyboard.KeyUp(alt), std::nullopt);
}

}  // namespace
}  // namespace velmox::platform::dom_keys
