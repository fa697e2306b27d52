#include "platform/browser/dom_keys.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/pc/cp437.h"

namespace velmox::platform::dom_keys {

namespace {

using pc_keys::Key;

// The keys whose `code` does not count from a first one of its kind.
constexpr std::array<std::pair<std::string_view, Key>, 35> kNamedKeys = {{
    {"Minus", Key::kMinus},
    {"Equal", Key::kEqual},
    {"BracketLeft", Key::kBracketLeft},
    {"BracketRight", Key::kBracketRight},
    {"Backslash", Key::kBackslash},
    {"Semicolon", Key::kSemicolon},
    {"Quote", Key::kQuote},
    {"Backquote", Key::kBackquote},
    {"Comma", Key::kComma},
    {"Period", Key::kPeriod},
    {"Slash", Key::kSlash},
    {"Space", Key::kSpace},
    {"IntlBackslash", Key::kIntlBackslash},
    {"Escape", Key::kEscape},
    {"Backspace", Key::kBackspace},
    {"Tab", Key::kTab},
    {"Enter", Key::kEnter},
    {"PrintScreen", Key::kPrintScreen},
    {"Pause", Key::kPause},
    {"Insert", Key::kInsert},
    {"Delete", Key::kDelete},
    {"Home", Key::kHome},
    {"End", Key::kEnd},
    {"PageUp", Key::kPageUp},
    {"PageDown", Key::kPageDown},
    {"ArrowUp", Key::kUp},
    {"ArrowDown", Key::kDown},
    {"ArrowLeft", Key::kLeft},
    {"ArrowRight", Key::kRight},
    {"NumpadDecimal", Key::kPadDecimal},
    {"NumpadDivide", Key::kPadDivide},
    {"NumpadMultiply", Key::kPadMultiply},
    {"NumpadSubtract", Key::kPadSubtract},
    {"NumpadAdd", Key::kPadAdd},
    {"NumpadEnter", Key::kPadEnter},
}};

constexpr std::array<std::string_view, 13> kModifierKeys = {
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft",    "AltRight", "MetaLeft",
    "MetaRight", "OSLeft",     "OSRight",     "CapsLock",     "ScrollLock", "NumLock",
};

bool IsModifierKey(std::string_view code) {
  return std::find(kModifierKeys.begin(), kModifierKeys.end(), code) != kModifierKeys.end();
}

// The digit that ends `code` after `prefix`, from `first` to `last`.
std::optional<int> NumberAfter(std::string_view code, std::string_view prefix, int first,
                               int last) {
  if (!code.starts_with(prefix) || code.size() == prefix.size()) return std::nullopt;
  int value = 0;
  for (const char c : code.substr(prefix.size())) {
    if (c < '0' || c > '9' || value > last) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < first || value > last) return std::nullopt;
  return value;
}

// The PC key at a DOM `code`; none for the modifier and lock keys and for
// keys the PC does not have.
std::optional<Key> KeyAt(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return pc_keys::Letter(code[3] - 'A');
  }
  if (code.size() == 6) {
    if (const auto digit = NumberAfter(code, "Digit", 0, 9)) return pc_keys::Digit(*digit);
  }
  if (code.size() == 7) {
    if (const auto digit = NumberAfter(code, "Numpad", 0, 9)) return pc_keys::KeypadDigit(*digit);
  }
  if (const auto n = NumberAfter(code, "F", 1, 12)) return pc_keys::FunctionKey(*n);
  const auto* named = std::find_if(kNamedKeys.begin(), kNamedKeys.end(),
                                   [code](const auto& row) { return row.first == code; });
  if (named == kNamedKeys.end()) return std::nullopt;
  return named->second;
}

// The typing keys, and keys the PC does not have, which may type a character
// in the person's layout.
bool IsTypingKey(std::optional<Key> key) { return !key || pc_keys::IsTypingKey(*key); }

pc_keys::Modifiers ModifiersOf(const DomKeyEvent& event, std::optional<Key> key,
                               bool types_character) {
  pc_keys::Modifiers modifiers{.shift = event.shift, .alt = event.alt, .ctrl = event.ctrl};
  // What a keypad key types shows Num Lock with Shift against it; Num Lock
  // is what stays once Shift is taken out again.
  const bool pad = key && (pc_keys::IsKeypadDigit(*key) || *key == Key::kPadDecimal);
  modifiers.num_lock = pad && types_character != event.shift;
  return modifiers;
}

}  // namespace

std::optional<KeyEntry> DomKeyboard::KeyDown(const DomKeyEvent& event) {
  if (IsModifierKey(event.code)) return std::nullopt;  // Alt repeats while held
  const std::optional<Key> key = KeyAt(event.code);
  const std::optional<char32_t> typed = SoleCharacter(event.key);
  const pc_keys::Modifiers modifiers = ModifiersOf(event, key, typed.has_value());
  if (event.meta) {
    keyboard_.Reset();
    return std::nullopt;
  }
  if (!event.ctrl && !event.alt && IsTypingKey(key)) {
    keyboard_.Reset();  // a code typed with Alt ends unentered
    const auto code = typed ? Cp437FromUnicode(*typed) : std::nullopt;
    if (!code) return std::nullopt;
    return pc_keys::Typed(*code, key);
  }
  // With Ctrl or Alt a typing key follows its label in the person's layout,
  // where that is one of the US keys; else its place.
  const std::optional<Key> pressed = pc_keys::KeyMeant(key, typed);
  if (!pressed) {
    keyboard_.Reset();
    return std::nullopt;
  }
  return keyboard_.Press(*pressed, modifiers, event.repeat);
}

std::optional<KeyEntry> DomKeyboard::KeyUp(const DomKeyEvent& event) {
  if (event.code != "AltLeft" && event.code != "AltRight") return std::nullopt;
  return keyboard_.ReleaseAlt();
}

}  // namespace velmox::platform::dom_keys
