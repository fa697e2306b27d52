// libFuzzer target for the page's key mapping. The input is read as DOM key
// events, each made of:
//   - a flags byte: 1 Shift, 2 Ctrl, 4 Alt, 8 Meta, 16 a key let go;
//   - the `code`, then the `key`: each a byte that, from 80h, picks one of the
//     codes or keys below, else gives in its low nibble the length of the
//     string's own bytes (UTF-8 or not), which follow.
// Besides the sanitizers' findings, it stops on a broken promise of the
// keyboard: shift and lock keys and keys let go give nothing (but Alt's
// release, which enters a code typed on the keypad with Alt: exactly the
// digits typed since the last other key, modulo 256, once); a letter typed
// plain is always that letter; the keyboard's only state is that code, so the
// events cut where a key ends it give the same entries through fresh
// keyboards as whole; and afterwards the keyboard still types.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/dom_keys.h"

namespace {

using velmox::platform::KeyEntry;
using velmox::platform::dom_keys::DomKeyboard;
using velmox::platform::dom_keys::DomKeyEvent;

void Check(bool promise) {
  if (!promise) __builtin_trap();
}

const std::vector<std::string>& Codes() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> list;
    for (char c = 'A'; c <= 'Z'; ++c) list.push_back(std::string("Key") + c);
    for (char c = '0'; c <= '9'; ++c) {
      list.push_back(std::string("Digit") + c);
      list.push_back(std::string("Numpad") + c);
    }
    for (int n = 0; n <= 13; ++n) list.push_back("F" + std::to_string(n));
    for (const char* name : {"Minus",          "Equal",         "BracketLeft",  "BracketRight",
                             "Backslash",      "Semicolon",     "Quote",        "Backquote",
                             "Comma",          "Period",        "Slash",        "Space",
                             "IntlBackslash",  "Escape",        "Backspace",    "Tab",
                             "Enter",          "PrintScreen",   "Pause",        "Insert",
                             "Delete",         "Home",          "End",          "PageUp",
                             "PageDown",       "ArrowUp",       "ArrowDown",    "ArrowLeft",
                             "ArrowRight",     "NumpadDecimal", "NumpadDivide", "NumpadMultiply",
                             "NumpadSubtract", "NumpadAdd",     "NumpadEnter",  "NumpadEqual",
                             "Numpad10",       "ShiftLeft",     "ShiftRight",   "ControlLeft",
                             "ControlRight",   "AltLeft",       "AltRight",     "MetaLeft",
                             "MetaRight",      "CapsLock",      "NumLock",      "ScrollLock",
                             "ContextMenu",    "IntlRo",        "Fn",           ""}) {
      list.emplace_back(name);
    }
    return list;
  }();
  return codes;
}

const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> list;
    for (char c = ' '; c <= '~'; ++c) list.emplace_back(1, c);
    for (const char* name :
         {"Enter", "Dead", "Clear", "ArrowUp", "Alt", "Shift", "Unidentified", "Cancel", "\xC3\xA9",
          "\xC3\xB6", "\xE2\x82\xAC", "\xD0\xB9", "\xC0\xAF", "\xF0\x9F\x98\x80", ""}) {
      list.emplace_back(name);
    }
    return list;
  }();
  return keys;
}

struct Event {
  std::string code;
  std::string key;
  std::uint8_t flags = 0;

  DomKeyEvent Dom() const {
    return {.code = code,
            .key = key,
            .shift = (flags & 1U) != 0,
            .ctrl = (flags & 2U) != 0,
            .alt = (flags & 4U) != 0,
            .meta = (flags & 8U) != 0};
  }
  bool up() const { return (flags & 16U) != 0; }
};

// The bytes `from` on that the selector at `at` names: a string of the list,
// or the bytes that follow it.
std::string Take(const std::uint8_t* data, std::size_t size, std::size_t& at,
                 const std::vector<std::string>& list, bool listed) {
  const std::uint8_t selector = data[at++];
  if (listed) return list[selector % list.size()];
  const std::size_t length = std::min<std::size_t>(selector & 0x0FU, size - at);
  std::string bytes(reinterpret_cast<const char*>(data + at), length);
  at += length;
  return bytes;
}

bool IsShiftOrLockKey(std::string_view code) {
  for (const char* name :
       {"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight", "MetaLeft",
        "MetaRight", "OSLeft", "OSRight", "CapsLock", "NumLock", "ScrollLock"}) {
    if (code == name) return true;
  }
  return false;
}

bool IsAlt(std::string_view code) { return code == "AltLeft" || code == "AltRight"; }

std::optional<int> KeypadDigit(std::string_view code) {
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') {
    return code[6] - '0';
  }
  return std::nullopt;
}

// A keypad digit held with Alt, without Ctrl and the system key.
bool IsCodeDigit(const Event& event) {
  const DomKeyEvent dom = event.Dom();
  return KeypadDigit(event.code) && dom.alt && !dom.ctrl && !dom.meta;
}

// A key-down that ends a code typed with Alt: any key but the shift and lock
// keys and the digits of the code.
bool EndsTheCode(const Event& event) {
  return !event.up() && !IsShiftOrLockKey(event.code) && !IsCodeDigit(event);
}

std::optional<KeyEntry> Feed(DomKeyboard& keyboard, const Event& event) {
  return event.up() ? keyboard.KeyUp(event.Dom()) : keyboard.KeyDown(event.Dom());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Event> events;
  std::size_t at = 0;
  while (at < size) {
    Event event;
    event.flags = data[at++];
    if (at < size) event.code = Take(data, size, at, Codes(), data[at] >= 0x80);
    if (at < size) event.key = Take(data, size, at, Keys(), data[at] >= 0x80);
    events.push_back(std::move(event));
  }

  DomKeyboard whole;
  std::vector<std::optional<KeyEntry>> entries;
  // The code typed with Alt on the keypad since the last key that ended it.
  int digits = 0;
  int code = 0;
  for (const Event& event : events) {
    const std::optional<KeyEntry> entry = Feed(whole, event);
    entries.push_back(entry);
    const DomKeyEvent dom = event.Dom();
    if (event.up()) {
      if (IsAlt(event.code) && digits > 0) {
        Check(entry == KeyEntry{static_cast<std::uint8_t>(code), 0});
      } else {
        Check(!entry.has_value());
      }
      if (IsAlt(event.code)) digits = code = 0;
      continue;
    }
    if (IsShiftOrLockKey(event.code)) {
      Check(!entry.has_value());
    } else if (IsCodeDigit(event)) {
      Check(!entry.has_value());
      code = (code * 10 + *KeypadDigit(event.code)) % 256;
      ++digits;
    } else {
      digits = code = 0;
    }
    const bool plain = !dom.shift && !dom.ctrl && !dom.alt && !dom.meta;
    const bool letter_key = event.code.size() == 4 && event.code.starts_with("Key") &&
                            event.code[3] >= 'A' && event.code[3] <= 'Z';
    if (plain && letter_key && event.key.size() == 1 && event.key[0] >= 'a' &&
        event.key[0] <= 'z') {
      Check(entry.has_value() && entry->character == static_cast<unsigned char>(event.key[0]) &&
            entry->scan != 0);
    }
  }

  // In pieces: a fresh keyboard from each key that ends the code on.
  std::vector<std::optional<KeyEntry>> pieces;
  DomKeyboard piece;
  for (const Event& event : events) {
    if (EndsTheCode(event)) piece = DomKeyboard{};
    pieces.push_back(Feed(piece, event));
  }
  Check(pieces == entries);

  // The keyboard still types.
  Check(whole.KeyDown({.code = "KeyA", .key = "a"}) == KeyEntry{'a', 0x1E});
  Check(whole.KeyUp({.code = "AltLeft", .key = "Alt"}) == std::nullopt);
  return 0;
}
