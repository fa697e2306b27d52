#include "platform/pc/dom_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "platform/pc/cp437.h"
#include "platform/pc/key_codes.h"

namespace velmox::platform::dom_keys {

namespace {

using pc_keys::Key;

// What a key gives in one shift state, if anything.
using Code = std::optional<KeyEntry>;

constexpr Code K(int character, int scan) {
  return KeyEntry{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan)};
}
constexpr Code kNone = std::nullopt;

// The four states the BIOS tells apart; Alt wins over Ctrl and Ctrl over Shift.
struct FixedKey {
  std::string_view code;
  Code plain;
  Code shift;
  Code ctrl;
  Code alt;
};

constexpr std::array kFixedKeys = {
    FixedKey{"Enter", K(0x0D, 0x1C), K(0x0D, 0x1C), K(0x0A, 0x1C), K(0, 0x1C)},
    FixedKey{"Escape", K(0x1B, 0x01), K(0x1B, 0x01), K(0x1B, 0x01), K(0, 0x01)},
    FixedKey{"Backspace", K(0x08, 0x0E), K(0x08, 0x0E), K(0x7F, 0x0E), K(0, 0x0E)},
    // Ctrl+PrtSc is a key; PrtSc prints the screen and Alt+PrtSc is SysRq.
    FixedKey{"PrintScreen", kNone, kNone, K(0, 0x72), kNone},
    // Ctrl+Break leaves 0000h in the queue; Pause alone holds the PC.
    FixedKey{"Pause", kNone, kNone, K(0, 0x00), kNone},
};

constexpr std::array<std::pair<std::string_view, Key>, 23> kExtendedKeys = {{
    {"Tab", Key::kTab},
    {"F1", Key::kF1},
    {"F2", Key::kF2},
    {"F3", Key::kF3},
    {"F4", Key::kF4},
    {"F5", Key::kF5},
    {"F6", Key::kF6},
    {"F7", Key::kF7},
    {"F8", Key::kF8},
    {"F9", Key::kF9},
    {"F10", Key::kF10},
    {"F11", Key::kF11},
    {"F12", Key::kF12},
    {"Insert", Key::kInsert},
    {"Home", Key::kHome},
    {"PageUp", Key::kPageUp},
    {"Delete", Key::kDelete},
    {"End", Key::kEnd},
    {"PageDown", Key::kPageDown},
    {"ArrowRight", Key::kRight},
    {"ArrowLeft", Key::kLeft},
    {"ArrowDown", Key::kDown},
    {"ArrowUp", Key::kUp},
}};

// A keypad key: its cursor or editing function (Num Lock off), its character
// (Num Lock on), with Ctrl and with Alt.
struct KeypadKey {
  std::string_view code;
  Code function;
  Code character;
  Code ctrl;
  Code alt;
};

constexpr std::array kKeypadKeys = {
    KeypadKey{"Numpad7", K(0, 0x47), K('7', 0x47), K(0, 0x77), kNone},
    KeypadKey{"Numpad8", K(0, 0x48), K('8', 0x48), K(0, 0x8D), kNone},
    KeypadKey{"Numpad9", K(0, 0x49), K('9', 0x49), K(0, 0x84), kNone},
    KeypadKey{"Numpad4", K(0, 0x4B), K('4', 0x4B), K(0, 0x73), kNone},
    KeypadKey{"Numpad5", kNone, K('5', 0x4C), K(0, 0x8F), kNone},
    KeypadKey{"Numpad6", K(0, 0x4D), K('6', 0x4D), K(0, 0x74), kNone},
    KeypadKey{"Numpad1", K(0, 0x4F), K('1', 0x4F), K(0, 0x75), kNone},
    KeypadKey{"Numpad2", K(0, 0x50), K('2', 0x50), K(0, 0x91), kNone},
    KeypadKey{"Numpad3", K(0, 0x51), K('3', 0x51), K(0, 0x76), kNone},
    KeypadKey{"Numpad0", K(0, 0x52), K('0', 0x52), K(0, 0x92), kNone},
    KeypadKey{"NumpadDecimal", K(0, 0x53), K('.', 0x53), K(0, 0x93), kNone},
    KeypadKey{"NumpadDivide", K('/', 0xE0), K('/', 0xE0), K(0, 0x95), K(0, 0xA4)},
    KeypadKey{"NumpadMultiply", K('*', 0x37), K('*', 0x37), K(0, 0x96), K(0, 0x37)},
    KeypadKey{"NumpadSubtract", K('-', 0x4A), K('-', 0x4A), K(0, 0x8E), K(0, 0x4A)},
    KeypadKey{"NumpadAdd", K('+', 0x4E), K('+', 0x4E), K(0, 0x90), K(0, 0x4E)},
    KeypadKey{"NumpadEnter", K(0x0D, 0xE0), K(0x0D, 0xE0), K(0x0A, 0xE0), kNone},
};

constexpr std::array<std::string_view, 12> kModifierKeys = {
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft",  "AltRight",
    "MetaLeft",  "MetaRight",  "OSLeft",      "OSRight",      "CapsLock", "NumLock",
};

// The typing keys whose `code` is not "Key" or "Digit" with its character,
// with the US character each carries unshifted.
constexpr std::array<std::pair<std::string_view, char>, 12> kPunctuationKeys = {{
    {"Minus", '-'},
    {"Equal", '='},
    {"BracketLeft", '['},
    {"BracketRight", ']'},
    {"Backslash", '\\'},
    {"Semicolon", ';'},
    {"Quote", '\''},
    {"Backquote", '`'},
    {"Comma", ','},
    {"Period", '.'},
    {"Slash", '/'},
    {"Space", ' '},
}};

// The key between left Shift and Z on keyboards that have it.
constexpr std::string_view kIntlBackslash = "IntlBackslash";
constexpr std::uint8_t kIntlBackslashScan = 0x56;

template <typename Table>
auto Find(const Table& table, std::string_view code) {
  const auto* found = std::find_if(table.begin(), table.end(), [&](const auto& row) {
    if constexpr (requires { row.code; }) {
      return row.code == code;
    } else {
      return row.first == code;
    }
  });
  return found != table.end() ? found : nullptr;
}

// The character a US keyboard's key at `code` types unshifted; none for
// others.
std::optional<char> UsCharacterOf(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<char>(code[3] - 'A' + 'a');
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return code[5];
  }
  if (const auto* row = Find(kPunctuationKeys, code)) return row->second;
  return std::nullopt;
}

bool IsUnshiftedUsCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::any_of(kPunctuationKeys.begin(), kPunctuationKeys.end(),
                     [c](const auto& row) { return row.second == c; });
}

// The one Unicode character that `key` holds, from UTF-8; none when it holds
// a name ("Enter", "Dead") or more than one character.
std::optional<char32_t> SingleCharacter(std::string_view key) {
  if (key.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(key[0]);
  std::size_t length = 1;
  char32_t value = lead;
  if (lead >= 0xF0) {
    length = 4;
    value = lead & 0x07U;
  } else if (lead >= 0xE0) {
    length = 3;
    value = lead & 0x0FU;
  } else if (lead >= 0xC0) {
    length = 2;
    value = lead & 0x1FU;
  } else if (lead >= 0x80) {
    return std::nullopt;
  }
  if (key.size() != length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(key[i]);
    if ((next & 0xC0U) != 0x80U) return std::nullopt;
    value = (value << 6U) | (next & 0x3FU);
  }
  return value;
}

// The US key whose label the person pressed with Ctrl or Alt: the label that
// `key` shows in the person's layout when it is one of the US keys, else the
// key at that position.
std::optional<char> UsKeyPressed(const DomKeyEvent& event) {
  if (const auto character = SingleCharacter(event.key); character && *character < 0x80) {
    auto c = static_cast<char>(*character);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (IsUnshiftedUsCharacter(c)) return c;
  }
  return UsCharacterOf(event.code);
}

Code CtrlOfTypingKey(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  if (c >= 'a' && c <= 'z') return K(c - 'a' + 1, pc_keys::ScanOf(byte));
  switch (c) {
    case '2':
      return pc_keys::ByteKey(0x00);
    case '6':
      return pc_keys::ByteKey(0x1E);
    case '-':
      return pc_keys::ByteKey(0x1F);
    case '[':
    case ']':
    case '\\':
      return pc_keys::ByteKey(byte & 0x1FU);
    case ' ':
      return K(' ', pc_keys::ScanOf(byte));
    default:
      return kNone;
  }
}

Code AltOfTypingKey(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  if (const auto entry = pc_keys::AltKey(byte)) return entry;
  if (c == ' ') return K(' ', pc_keys::ScanOf(byte));
  return K(0, pc_keys::ScanOf(byte));
}

Code ByState(const DomKeyEvent& event, Code plain, Code shift, Code ctrl, Code alt) {
  if (event.alt) return alt;
  if (event.ctrl) return ctrl;
  return event.shift ? shift : plain;
}

bool IsModifierKey(std::string_view code) {
  return std::find(kModifierKeys.begin(), kModifierKeys.end(), code) != kModifierKeys.end();
}

// The digit of a keypad digit key; none for other keys.
std::optional<std::uint8_t> KeypadDigit(std::string_view code) {
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') {
    return static_cast<std::uint8_t>(code[6] - '0');
  }
  return std::nullopt;
}

}  // namespace

bool IsFullScreenToggle(const DomKeyEvent& event) {
  return event.alt && (event.code == "Enter" || event.code == "NumpadEnter");
}

std::optional<KeyEntry> EntryOfKeyDown(const DomKeyEvent& event) {
  if (event.meta || IsFullScreenToggle(event)) return std::nullopt;
  if (IsModifierKey(event.code)) return std::nullopt;
  if (const auto* pad = Find(kKeypadKeys, event.code)) {
    if (event.alt) return pad->alt;
    if (event.ctrl) return pad->ctrl;
    // Num Lock, and Shift against it, show in what the key types.
    const bool types_character = SingleCharacter(event.key).has_value();
    return types_character ? pad->character : pad->function;
  }
  if (const auto* extended = Find(kExtendedKeys, event.code)) {
    return pc_keys::EntryOf(extended->second,
                            {.shift = event.shift, .alt = event.alt, .ctrl = event.ctrl});
  }
  if (const auto* fixed = Find(kFixedKeys, event.code)) {
    return ByState(event, fixed->plain, fixed->shift, fixed->ctrl, fixed->alt);
  }
  const std::optional<char> us = UsCharacterOf(event.code);
  const bool intl_backslash = event.code == kIntlBackslash;
  if (event.alt || event.ctrl) {
    if (intl_backslash && event.alt) return K(0, kIntlBackslashScan);
    const std::optional<char> pressed = UsKeyPressed(event);
    if (!pressed) return std::nullopt;
    return event.alt ? AltOfTypingKey(*pressed) : CtrlOfTypingKey(*pressed);
  }
  const std::optional<char32_t> character = SingleCharacter(event.key);
  if (!character) return std::nullopt;
  const std::optional<std::uint8_t> code = Cp437FromUnicode(*character);
  if (!code) return std::nullopt;
  std::uint8_t scan = 0;
  if (us) scan = pc_keys::ScanOf(static_cast<std::uint8_t>(*us));
  if (intl_backslash) scan = kIntlBackslashScan;
  return KeyEntry{*code, scan};
}

std::optional<KeyEntry> DomKeyboard::KeyDown(const DomKeyEvent& event) {
  if (IsModifierKey(event.code)) return std::nullopt;  // Alt repeats while held
  if (const auto digit = KeypadDigit(event.code); digit && event.alt && !event.ctrl) {
    composed_ = static_cast<std::uint8_t>(composed_ * 10 + *digit);
    composing_ = true;
    return std::nullopt;
  }
  composing_ = false;
  composed_ = 0;
  return EntryOfKeyDown(event);
}

std::optional<KeyEntry> DomKeyboard::KeyUp(const DomKeyEvent& event) {
  if (event.code != "AltLeft" && event.code != "AltRight") return std::nullopt;
  const bool composed = composing_;
  const std::uint8_t code = composed_;
  composing_ = false;
  composed_ = 0;
  if (!composed) return std::nullopt;
  return KeyEntry{code, 0};
}

}  // namespace velmox::platform::dom_keys
