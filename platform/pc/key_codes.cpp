#include "platform/pc/key_codes.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace velmox::platform::pc_keys {

namespace {

using Code = std::optional<KeyEntry>;

constexpr Code E(int character, int scan) {
  return KeyEntry{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan)};
}
constexpr Code kNone = std::nullopt;

// What a key gives plain, with Shift, with Ctrl and with Alt.
using Codes = std::array<Code, 4>;

std::size_t StateOf(Modifiers modifiers) {
  if (modifiers.alt) return 3;
  if (modifiers.ctrl) return 2;
  return modifiers.shift ? 1 : 0;
}

// The typing keys of the US layout row by row, unshifted and shifted, from
// each row's first scan code.
struct KeyRow {
  std::string_view plain;
  std::string_view shifted;
  std::uint8_t first_scan;
};
constexpr std::array<KeyRow, 5> kRows = {{
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
    {" ", " ", 0x39},
}};

// What the punctuation keys from kMinus to kSpace type unshifted.
constexpr std::string_view kPunctuation = "-=[]\\;'`,./ ";
constexpr std::uint8_t kIntlBackslashScan = 0x56;

// What a typing key types unshifted; the key between Shift and Z types what
// the backslash key does.
char PlainOf(Key key) {
  const int at = static_cast<int>(key);
  if (key <= Key::kZ) return static_cast<char>('a' + at);
  if (key <= Key::kDigit9) return static_cast<char>('0' + at - static_cast<int>(Key::kDigit0));
  if (key == Key::kIntlBackslash) return '\\';
  return kPunctuation[static_cast<std::size_t>(at - static_cast<int>(Key::kMinus))];
}

std::optional<Key> TypingKeyOf(char plain) {
  if (plain >= 'a' && plain <= 'z') return Letter(plain - 'a');
  if (plain >= '0' && plain <= '9') return Digit(plain - '0');
  const auto at = kPunctuation.find(plain);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<Key>(static_cast<std::size_t>(Key::kMinus) + at);
}

// The row and place of a typing key's character.
struct Place {
  const KeyRow* row;
  std::size_t at;
};
Place PlaceOf(char plain) {
  for (const KeyRow& row : kRows) {
    const auto at = row.plain.find(plain);
    if (at != std::string_view::npos) return {&row, at};
  }
  return {&kRows.back(), 0};  // not reached: every typing key has its place
}

Code CtrlOfTypingKey(char plain, char shifted, std::uint8_t scan) {
  // Ctrl makes the control code of a key whose character lies from 40h to
  // 5Fh, in either shift state: the letters, [ \ ], 2 (@, code 0), 6 (^)
  // and - (_). Ctrl+Space is a space.
  const bool letter = plain >= 'a' && plain <= 'z';
  if (letter) return E(plain - 'a' + 1, scan);
  if (std::string_view("[\\]").find(plain) != std::string_view::npos) return E(plain & 0x1F, scan);
  if (std::string_view("@^_").find(shifted) != std::string_view::npos) {
    return E(shifted & 0x1F, scan);
  }
  if (plain == ' ') return E(' ', scan);
  return kNone;
}

Code AltOfTypingKey(char plain, std::uint8_t scan) {
  // The top row's digits, - and = give codes of their own, 78h to 83h.
  if (plain >= '1' && plain <= '9') return E(0, 0x78 + plain - '1');
  if (plain == '0') return E(0, 0x81);
  if (plain == '-') return E(0, 0x82);
  if (plain == '=') return E(0, 0x83);
  if (plain == ' ') return E(' ', scan);
  return E(0, scan);
}

Code TypingEntry(Key key, Modifiers modifiers) {
  const char plain = PlainOf(key);
  const Place place = PlaceOf(plain);
  char shifted = place.row->shifted[place.at];
  auto scan = static_cast<std::uint8_t>(place.row->first_scan + place.at);
  if (key == Key::kIntlBackslash) {
    shifted = '|';
    scan = kIntlBackslashScan;
  }
  switch (StateOf(modifiers)) {
    case 0:
      return E(plain, scan);
    case 1:
      return E(shifted, scan);
    case 2:
      return key == Key::kIntlBackslash ? kNone : CtrlOfTypingKey(plain, shifted, scan);
    default:
      return AltOfTypingKey(plain, scan);
  }
}

// From kEscape to kPause.
constexpr std::array<Codes, 4> kControlKeys = {{
    {E(0x1B, 0x01), E(0x1B, 0x01), E(0x1B, 0x01), E(0, 0x01)},  // Esc
    {E(0x08, 0x0E), E(0x08, 0x0E), E(0x7F, 0x0E), E(0, 0x0E)},  // Backspace
    {E(0x09, 0x0F), E(0, 0x0F), E(0, 0x94), E(0, 0xA5)},        // Tab
    {E(0x0D, 0x1C), E(0x0D, 0x1C), E(0x0A, 0x1C), E(0, 0x1C)},  // Enter
}};
// PrtSc prints the screen and Alt+PrtSc is SysRq; Ctrl+PrtSc is a key.
constexpr Codes kPrintScreen = {kNone, kNone, E(0, 0x72), kNone};
// Pause holds the PC; Ctrl+Break leaves 0000h in the queue.
constexpr Codes kPause = {kNone, kNone, E(0, 0x00), kNone};

// F1 to F10 plain, with Shift, Ctrl and Alt count up from these; F11 and F12
// came later and have codes of their own.
constexpr std::array<std::uint8_t, 4> kF1Scans = {0x3B, 0x54, 0x5E, 0x68};
constexpr std::array<std::uint8_t, 4> kF11Scans = {0x85, 0x87, 0x89, 0x8B};

// The grey keys from kInsert to kRight: the scan code plain (and with
// Shift), with Ctrl and with Alt.
struct GreyKey {
  std::uint8_t plain, ctrl, alt;
};
constexpr std::array<GreyKey, 10> kGreyKeys = {{
    {0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x93, 0xA3},  // Delete
    {0x47, 0x77, 0x97},  // Home
    {0x4F, 0x75, 0x9F},  // End
    {0x49, 0x84, 0x99},  // Page Up
    {0x51, 0x76, 0xA1},  // Page Down
    {0x48, 0x8D, 0x98},  // Up
    {0x50, 0x91, 0xA0},  // Down
    {0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x74, 0x9D},  // Right
}};

// The keypad's digits and its point, from kPad0: the scan code and the scan
// code with Ctrl. With Num Lock on (or Shift with it off) they type their
// character; else they are the cursor and editing keys beneath it, with
// character 0 (keypad 5 among them, as the enhanced services give it).
struct PadKey {
  std::uint8_t scan, ctrl;
};
constexpr std::array<PadKey, 11> kPadKeys = {{
    {0x52, 0x92},
    {0x4F, 0x75},
    {0x50, 0x91},
    {0x51, 0x76},
    {0x4B, 0x73},
    {0x4C, 0x8F},
    {0x4D, 0x74},
    {0x47, 0x77},
    {0x48, 0x8D},
    {0x49, 0x84},
    {0x53, 0x93},
}};
// From kPadDivide to kPadEnter; the grey / and Enter have E0h for a scan code.
constexpr std::array<Codes, 5> kPadSigns = {{
    {E('/', 0xE0), E('/', 0xE0), E(0, 0x95), E(0, 0xA4)},
    {E('*', 0x37), E('*', 0x37), E(0, 0x96), E(0, 0x37)},
    {E('-', 0x4A), E('-', 0x4A), E(0, 0x8E), E(0, 0x4A)},
    {E('+', 0x4E), E('+', 0x4E), E(0, 0x90), E(0, 0x4E)},
    {E(0x0D, 0xE0), E(0x0D, 0xE0), E(0x0A, 0xE0), E(0, 0xA6)},
}};

std::size_t From(Key key, Key first) {
  return static_cast<std::size_t>(static_cast<int>(key) - static_cast<int>(first));
}

Code PadEntry(Key key, Modifiers modifiers) {
  const PadKey& pad = kPadKeys[From(key, Key::kPad0)];
  if (modifiers.alt) return kNone;
  if (modifiers.ctrl) return E(0, pad.ctrl);
  if (modifiers.num_lock == modifiers.shift) return E(0, pad.scan);
  return E(key == Key::kPadDecimal ? '.' : '0' + static_cast<int>(From(key, Key::kPad0)), pad.scan);
}

}  // namespace

std::optional<KeyEntry> EntryOf(Key key, Modifiers modifiers) {
  const std::size_t state = StateOf(modifiers);
  if (IsTypingKey(key)) return TypingEntry(key, modifiers);
  if (key <= Key::kEnter) return kControlKeys[From(key, Key::kEscape)][state];
  if (key <= Key::kF12) {
    const auto n = static_cast<int>(From(key, Key::kF1));
    return n < 10 ? E(0, kF1Scans[state] + n) : E(0, kF11Scans[state] + n - 10);
  }
  if (key == Key::kPrintScreen) return kPrintScreen[state];
  if (key == Key::kPause) return kPause[state];
  if (key <= Key::kRight) {
    const GreyKey& grey = kGreyKeys[From(key, Key::kInsert)];
    if (state == 3) return E(0, grey.alt);
    return E(0xE0, state == 2 ? grey.ctrl : grey.plain);
  }
  if (key <= Key::kPadDecimal) return PadEntry(key, modifiers);
  return kPadSigns[From(key, Key::kPadDivide)][state];
}

KeyEntry Typed(std::uint8_t code, std::optional<Key> key) {
  if (!key || !IsTypingKey(*key)) return {code, 0};
  return {code, TypingEntry(*key, {})->scan};
}

std::optional<Stroke> StrokeOf(std::uint8_t c) {
  for (const KeyRow& row : kRows) {
    if (c == 0) break;
    const auto ch = static_cast<char>(c);
    if (const auto at = row.plain.find(ch); at != std::string_view::npos) {
      return Stroke{*TypingKeyOf(ch), false};
    }
    if (const auto at = row.shifted.find(ch); at != std::string_view::npos) {
      return Stroke{*TypingKeyOf(row.plain[at]), true};
    }
  }
  return std::nullopt;
}

std::optional<Key> KeyMeant(std::optional<Key> place, std::optional<char32_t> label) {
  if ((place && !IsTypingKey(*place)) || !label) return place;
  char32_t folded = *label;
  if (folded >= 'A' && folded <= 'Z') folded = folded - 'A' + 'a';
  if (place && static_cast<char32_t>(PlainOf(*place)) == folded) return place;
  if (folded == 0 || folded >= 0x80) return place;
  const auto stroke = StrokeOf(static_cast<std::uint8_t>(folded));
  if (!stroke || stroke->shift) return place;
  return stroke->key;
}

std::optional<KeyEntry> KeyboardState::Press(Key key, Modifiers modifiers, bool repeat) {
  if (IsKeypadDigit(key) && modifiers.alt && !modifiers.ctrl) {
    composed_ = static_cast<std::uint8_t>(std::size_t{composed_} * 10 + From(key, Key::kPad0));
    composing_ = true;
    return std::nullopt;
  }
  Reset();
  if (full_screen_ == FullScreen::kToggles && TogglesFullScreen(key, modifiers)) {
    if (!repeat) full_screen_toggle_ = true;
    return std::nullopt;
  }
  if (SavesScreen(key, modifiers) && !repeat) screen_save_ = true;
  return EntryOf(key, modifiers);
}

std::optional<KeyEntry> KeyboardState::ReleaseAlt() {
  const KeyboardState was = *this;
  Reset();
  if (!was.composing_) return std::nullopt;
  return KeyEntry{was.composed_, 0};
}

}  // namespace velmox::platform::pc_keys
