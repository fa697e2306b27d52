#pragma once

// What a US PC keyboard gives through the enhanced BIOS keyboard services for
// a key pressed in a shift state, as one table that every display's keyboard
// is held to: the window's (SDL events), the page's (DOM events), the
// terminal's (bytes) and the Linux console's (its key codes). The entries are
// the PC's, written out by hand from the BIOS's own tables: character and
// scan code, character 0 for the extended keys, E0h for the grey keys. Each
// test turns a row into the events of its own front-end and skips the rows
// that its front-end cannot tell apart.

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/pc/keyboard.h"

namespace velmox::key_conformance {

using platform::KeyEntry;

// What is held with the key.
enum Held : unsigned {
  kPlain = 0,
  kShift = 1,
  kCtrl = 2,
  kAlt = 4,
  kNumLock = 8,
};

// The front-ends that can see a row's key in its state. A terminal is three
// front-ends: as it sends keys of itself, with kitty's keyboard protocol
// (every key and its release reported), and with xterm's modifyOtherKeys
// (the typing keys and Esc, Backspace, Tab and Enter with their modifiers).
enum Seen : unsigned {
  kNone = 0,
  kWindow = 1,
  kPage = 2,
  kTerminal = 4,
  kKittyKeys = 8,
  kOtherKeys = 16,
  kConsole = 32,  // the Linux console's key codes, which are the PC's scan codes
  kEvery = kWindow | kPage | kTerminal | kKittyKeys | kOtherKeys | kConsole,
};

struct Row {
  std::string_view key;  // the key's place, by its DOM `code` name ("KeyA", "Numpad5")
  unsigned held = kPlain;
  std::optional<KeyEntry> entry;
  unsigned seen = kEvery;
};

constexpr std::optional<KeyEntry> E(int character, int scan) {
  return KeyEntry{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan)};
}
constexpr std::optional<KeyEntry> kNothing = std::nullopt;

// A terminal of itself sends one byte for several PC keys (CR for Enter and
// Ctrl+M, BS for Ctrl+H and, in xterm, Ctrl+Backspace), sends Alt as an ESC
// before the key, which it reads as Alt only with letters, digits, - and =,
// and nothing for Ctrl with most digits and punctuation; those rows only the
// keyboard reports show.
constexpr unsigned kNotTerminal = kWindow | kPage | kKittyKeys | kOtherKeys | kConsole;
// modifyOtherKeys leaves the keypad as it was (without Num Lock the grey
// keys' sequences) and Ctrl+Backspace too (BS), and sends nothing for Print
// Screen and Pause: only kitty's protocol tells them.
constexpr unsigned kKittyOnly = kWindow | kPage | kKittyKeys | kConsole;
// The key between the left Shift and Z types what the backslash key does,
// and every terminal reports it as that key.
constexpr unsigned kNoTerminal = kWindow | kPage | kConsole;

// clang-format off
inline constexpr std::array kRows = {
    // Letters: the character, Ctrl's control code, Alt's character 0.
    Row{"KeyA", kPlain, E('a', 0x1E)},
    Row{"KeyA", kShift, E('A', 0x1E)},
    Row{"KeyA", kCtrl, E(0x01, 0x1E)},
    Row{"KeyA", kCtrl | kShift, E(0x01, 0x1E)},
    Row{"KeyA", kAlt, E(0x00, 0x1E)},
    Row{"KeyA", kAlt | kCtrl, E(0x00, 0x1E)},
    Row{"KeyQ", kPlain, E('q', 0x10)},
    Row{"KeyQ", kAlt, E(0x00, 0x10)},
    Row{"KeyP", kAlt, E(0x00, 0x19)},
    Row{"KeyL", kAlt, E(0x00, 0x26)},
    Row{"KeyC", kCtrl, E(0x03, 0x2E)},
    Row{"KeyH", kCtrl, E(0x08, 0x23), kNotTerminal},
    Row{"KeyI", kCtrl, E(0x09, 0x17), kNotTerminal},
    Row{"KeyJ", kCtrl, E(0x0A, 0x24), kNotTerminal},
    Row{"KeyM", kCtrl, E(0x0D, 0x32), kNotTerminal},
    Row{"KeyM", kAlt, E(0x00, 0x32)},
    Row{"KeyZ", kPlain, E('z', 0x2C)},
    Row{"KeyZ", kShift, E('Z', 0x2C)},
    Row{"KeyZ", kCtrl, E(0x1A, 0x2C)},
    Row{"KeyZ", kAlt, E(0x00, 0x2C)},
    // The top row: Alt gives codes 78h to 83h; Ctrl only with 2, 6 and -.
    Row{"Digit1", kPlain, E('1', 0x02)},
    Row{"Digit1", kShift, E('!', 0x02)},
    Row{"Digit1", kCtrl, kNothing, kNotTerminal},
    Row{"Digit1", kAlt, E(0x00, 0x78)},
    Row{"Digit2", kShift, E('@', 0x03)},
    Row{"Digit2", kCtrl, E(0x00, 0x03)},
    Row{"Digit2", kAlt, E(0x00, 0x79)},
    Row{"Digit6", kShift, E('^', 0x07)},
    Row{"Digit6", kCtrl, E(0x1E, 0x07)},
    Row{"Digit9", kAlt, E(0x00, 0x80)},
    Row{"Digit0", kPlain, E('0', 0x0B)},
    Row{"Digit0", kShift, E(')', 0x0B)},
    Row{"Digit0", kAlt, E(0x00, 0x81)},
    Row{"Minus", kPlain, E('-', 0x0C)},
    Row{"Minus", kShift, E('_', 0x0C)},
    Row{"Minus", kCtrl, E(0x1F, 0x0C)},
    Row{"Minus", kAlt, E(0x00, 0x82)},
    Row{"Equal", kPlain, E('=', 0x0D)},
    Row{"Equal", kShift, E('+', 0x0D)},
    Row{"Equal", kCtrl, kNothing, kNotTerminal},
    Row{"Equal", kAlt, E(0x00, 0x83)},
    // Punctuation: Ctrl with [ \ ] only; Alt with character 0.
    Row{"BracketLeft", kPlain, E('[', 0x1A)},
    Row{"BracketLeft", kShift, E('{', 0x1A)},
    Row{"BracketLeft", kCtrl, E(0x1B, 0x1A), kNotTerminal},
    Row{"BracketLeft", kAlt, E(0x00, 0x1A), kNotTerminal},
    Row{"BracketRight", kShift, E('}', 0x1B)},
    Row{"BracketRight", kCtrl, E(0x1D, 0x1B)},
    Row{"Backslash", kPlain, E('\\', 0x2B)},
    Row{"Backslash", kShift, E('|', 0x2B)},
    Row{"Backslash", kCtrl, E(0x1C, 0x2B)},
    Row{"Backslash", kAlt, E(0x00, 0x2B), kNotTerminal},
    Row{"Semicolon", kPlain, E(';', 0x27)},
    Row{"Semicolon", kShift, E(':', 0x27)},
    Row{"Semicolon", kAlt, E(0x00, 0x27), kNotTerminal},
    Row{"Quote", kPlain, E('\'', 0x28)},
    Row{"Quote", kShift, E('"', 0x28)},
    Row{"Backquote", kPlain, E('`', 0x29)},
    Row{"Backquote", kShift, E('~', 0x29)},
    Row{"Comma", kPlain, E(',', 0x33)},
    Row{"Comma", kShift, E('<', 0x33)},
    Row{"Comma", kCtrl, kNothing, kNotTerminal},
    Row{"Comma", kAlt, E(0x00, 0x33), kNotTerminal},
    Row{"Period", kPlain, E('.', 0x34)},
    Row{"Period", kShift, E('>', 0x34)},
    Row{"Slash", kPlain, E('/', 0x35)},
    Row{"Slash", kShift, E('?', 0x35)},
    Row{"Space", kPlain, E(' ', 0x39)},
    Row{"Space", kShift, E(' ', 0x39)},
    Row{"Space", kCtrl, E(' ', 0x39), kNotTerminal},
    Row{"Space", kAlt, E(' ', 0x39), kNotTerminal},
    // The key between the left Shift and Z on 102-key keyboards.
    Row{"IntlBackslash", kPlain, E('\\', 0x56), kNoTerminal},
    Row{"IntlBackslash", kShift, E('|', 0x56), kNoTerminal},
    Row{"IntlBackslash", kAlt, E(0x00, 0x56), kNoTerminal},
    // Keys of their own.
    Row{"Escape", kPlain, E(0x1B, 0x01)},
    Row{"Escape", kShift, E(0x1B, 0x01)},
    Row{"Escape", kCtrl, E(0x1B, 0x01)},
    Row{"Escape", kAlt, E(0x00, 0x01), kNotTerminal},
    Row{"Backspace", kPlain, E(0x08, 0x0E)},
    Row{"Backspace", kShift, E(0x08, 0x0E)},
    // xterm keeps Ctrl+Backspace to its backarrowKey setting: BS.
    Row{"Backspace", kCtrl, E(0x7F, 0x0E), kKittyOnly},
    Row{"Backspace", kAlt, E(0x00, 0x0E), kNotTerminal},
    Row{"Tab", kPlain, E(0x09, 0x0F)},
    Row{"Tab", kShift, E(0x00, 0x0F)},
    // A browser keeps Ctrl+Tab for itself.
    Row{"Tab", kCtrl, E(0x00, 0x94), kWindow | kKittyKeys | kOtherKeys | kConsole},
    Row{"Tab", kAlt, E(0x00, 0xA5), kNotTerminal},
    Row{"Enter", kPlain, E(0x0D, 0x1C)},
    Row{"Enter", kShift, E(0x0D, 0x1C)},
    Row{"Enter", kCtrl, E(0x0A, 0x1C), kNotTerminal},
    // Alt+Enter switches full screen in the window and the page; the
    // console, always full screen, gives the key.
    Row{"Enter", kAlt, E(0x00, 0x1C), kConsole},
    Row{"PrintScreen", kPlain, kNothing, kKittyOnly},
    Row{"PrintScreen", kCtrl, E(0x00, 0x72), kKittyOnly},
    Row{"Pause", kPlain, kNothing, kKittyOnly},
    Row{"Pause", kCtrl, E(0x00, 0x00), kKittyOnly},  // Ctrl+Break
    // Function keys: 3Bh on plain, Shift from 54h, Ctrl from 5Eh, Alt from
    // 68h; F11 and F12 from 85h.
    Row{"F1", kPlain, E(0x00, 0x3B)},
    Row{"F1", kShift, E(0x00, 0x54)},
    Row{"F1", kCtrl, E(0x00, 0x5E)},
    Row{"F1", kAlt, E(0x00, 0x68)},
    Row{"F4", kPlain, E(0x00, 0x3E)},
    Row{"F4", kAlt, E(0x00, 0x6B)},
    Row{"F5", kPlain, E(0x00, 0x3F)},
    Row{"F5", kShift, E(0x00, 0x58)},
    Row{"F5", kCtrl, E(0x00, 0x62)},
    Row{"F5", kAlt, E(0x00, 0x6C)},
    Row{"F10", kPlain, E(0x00, 0x44)},
    Row{"F10", kShift, E(0x00, 0x5D)},
    Row{"F10", kCtrl, E(0x00, 0x67)},
    Row{"F10", kAlt, E(0x00, 0x71)},
    Row{"F11", kPlain, E(0x00, 0x85)},
    Row{"F11", kShift, E(0x00, 0x87)},
    Row{"F11", kCtrl, E(0x00, 0x89)},
    Row{"F11", kAlt, E(0x00, 0x8B)},
    Row{"F12", kPlain, E(0x00, 0x86)},
    Row{"F12", kShift, E(0x00, 0x88)},
    Row{"F12", kCtrl, E(0x00, 0x8A)},
    Row{"F12", kAlt, E(0x00, 0x8C)},
    // The grey cursor and editing keys: E0h, the same with Shift, Ctrl's own
    // codes, and with Alt character 0 and codes from 97h.
    Row{"Insert", kPlain, E(0xE0, 0x52)},
    Row{"Insert", kShift, E(0xE0, 0x52)},
    Row{"Insert", kCtrl, E(0xE0, 0x92)},
    Row{"Insert", kAlt, E(0x00, 0xA2)},
    Row{"Delete", kPlain, E(0xE0, 0x53)},
    Row{"Delete", kCtrl, E(0xE0, 0x93)},
    Row{"Delete", kAlt, E(0x00, 0xA3)},
    Row{"Home", kPlain, E(0xE0, 0x47)},
    Row{"Home", kCtrl, E(0xE0, 0x77)},
    Row{"Home", kAlt, E(0x00, 0x97)},
    Row{"End", kPlain, E(0xE0, 0x4F)},
    Row{"End", kCtrl, E(0xE0, 0x75)},
    Row{"End", kAlt, E(0x00, 0x9F)},
    Row{"PageUp", kPlain, E(0xE0, 0x49)},
    Row{"PageUp", kShift, E(0xE0, 0x49)},
    // A browser keeps Ctrl+PgUp and Ctrl+PgDn for its tabs.
    Row{"PageUp", kCtrl, E(0xE0, 0x84), kWindow | kTerminal | kKittyKeys | kOtherKeys | kConsole},
    Row{"PageUp", kAlt, E(0x00, 0x99)},
    Row{"PageDown", kPlain, E(0xE0, 0x51)},
    Row{"PageDown", kCtrl, E(0xE0, 0x76), kWindow | kTerminal | kKittyKeys | kOtherKeys | kConsole},
    Row{"PageDown", kAlt, E(0x00, 0xA1)},
    Row{"ArrowUp", kPlain, E(0xE0, 0x48)},
    Row{"ArrowUp", kShift, E(0xE0, 0x48)},
    Row{"ArrowUp", kCtrl, E(0xE0, 0x8D)},
    Row{"ArrowUp", kAlt, E(0x00, 0x98)},
    Row{"ArrowUp", kAlt | kCtrl | kShift, E(0x00, 0x98)},
    Row{"ArrowDown", kPlain, E(0xE0, 0x50)},
    Row{"ArrowDown", kCtrl, E(0xE0, 0x91)},
    Row{"ArrowDown", kAlt, E(0x00, 0xA0)},
    Row{"ArrowLeft", kPlain, E(0xE0, 0x4B)},
    Row{"ArrowLeft", kCtrl, E(0xE0, 0x73)},
    Row{"ArrowLeft", kAlt, E(0x00, 0x9B)},
    Row{"ArrowRight", kPlain, E(0xE0, 0x4D)},
    Row{"ArrowRight", kCtrl, E(0xE0, 0x74)},
    Row{"ArrowRight", kAlt, E(0x00, 0x9D)},
    // The keypad with Num Lock: its characters, with the keys' scan codes.
    Row{"Numpad0", kNumLock, E('0', 0x52)},
    Row{"Numpad1", kNumLock, E('1', 0x4F)},
    Row{"Numpad2", kNumLock, E('2', 0x50)},
    Row{"Numpad3", kNumLock, E('3', 0x51)},
    Row{"Numpad4", kNumLock, E('4', 0x4B)},
    Row{"Numpad5", kNumLock, E('5', 0x4C)},
    Row{"Numpad6", kNumLock, E('6', 0x4D)},
    Row{"Numpad7", kNumLock, E('7', 0x47)},
    Row{"Numpad8", kNumLock, E('8', 0x48)},
    Row{"Numpad9", kNumLock, E('9', 0x49)},
    Row{"NumpadDecimal", kNumLock, E('.', 0x53)},
    // Without it: the cursor and editing keys, character 0; keypad 5 too.
    Row{"Numpad0", kPlain, E(0x00, 0x52), kKittyOnly},
    Row{"Numpad1", kPlain, E(0x00, 0x4F), kKittyOnly},
    Row{"Numpad2", kPlain, E(0x00, 0x50), kKittyOnly},
    Row{"Numpad3", kPlain, E(0x00, 0x51), kKittyOnly},
    Row{"Numpad4", kPlain, E(0x00, 0x4B), kKittyOnly},
    Row{"Numpad5", kPlain, E(0x00, 0x4C)},
    Row{"Numpad6", kPlain, E(0x00, 0x4D), kKittyOnly},
    Row{"Numpad7", kPlain, E(0x00, 0x47), kKittyOnly},
    Row{"Numpad8", kPlain, E(0x00, 0x48), kKittyOnly},
    Row{"Numpad9", kPlain, E(0x00, 0x49), kKittyOnly},
    Row{"NumpadDecimal", kPlain, E(0x00, 0x53), kKittyOnly},
    // Shift turns Num Lock around.
    Row{"Numpad8", kShift, E('8', 0x48), kKittyOnly},
    Row{"Numpad8", kShift | kNumLock, E(0x00, 0x48), kKittyOnly},
    Row{"Numpad5", kShift | kNumLock, E(0x00, 0x4C), kKittyOnly},
    // Ctrl: codes of their own, whatever Num Lock says.
    Row{"Numpad7", kCtrl, E(0x00, 0x77), kKittyOnly},
    Row{"Numpad8", kCtrl, E(0x00, 0x8D), kKittyOnly},
    Row{"Numpad9", kCtrl | kNumLock, E(0x00, 0x84), kKittyOnly},
    Row{"Numpad4", kCtrl, E(0x00, 0x73), kKittyOnly},
    Row{"Numpad5", kCtrl, E(0x00, 0x8F)},
    Row{"Numpad6", kCtrl, E(0x00, 0x74), kKittyOnly},
    Row{"Numpad1", kCtrl, E(0x00, 0x75), kKittyOnly},
    Row{"Numpad2", kCtrl, E(0x00, 0x91), kKittyOnly},
    Row{"Numpad3", kCtrl, E(0x00, 0x76), kKittyOnly},
    Row{"Numpad0", kCtrl, E(0x00, 0x92), kKittyOnly},
    Row{"NumpadDecimal", kCtrl, E(0x00, 0x93), kKittyOnly},
    // Alt with a keypad digit gives no entry: it begins a code.
    Row{"Numpad3", kAlt, kNothing, kKittyOnly},
    Row{"Numpad0", kAlt | kNumLock, kNothing, kKittyOnly},
    // The keypad's signs and Enter, whatever Num Lock says.
    Row{"NumpadDivide", kPlain, E('/', 0xE0)},
    Row{"NumpadDivide", kShift, E('/', 0xE0), kKittyOnly},
    Row{"NumpadDivide", kCtrl, E(0x00, 0x95), kKittyOnly},
    Row{"NumpadDivide", kAlt, E(0x00, 0xA4), kKittyOnly},
    Row{"NumpadMultiply", kPlain, E('*', 0x37)},
    Row{"NumpadMultiply", kCtrl, E(0x00, 0x96), kKittyOnly},
    Row{"NumpadMultiply", kAlt, E(0x00, 0x37), kKittyOnly},
    Row{"NumpadSubtract", kPlain, E('-', 0x4A)},
    Row{"NumpadSubtract", kCtrl, E(0x00, 0x8E), kKittyOnly},
    Row{"NumpadSubtract", kAlt, E(0x00, 0x4A), kKittyOnly},
    Row{"NumpadAdd", kNumLock, E('+', 0x4E)},
    Row{"NumpadAdd", kCtrl, E(0x00, 0x90), kKittyOnly},
    Row{"NumpadAdd", kAlt, E(0x00, 0x4E), kKittyOnly},
    Row{"NumpadEnter", kPlain, E(0x0D, 0xE0)},
    Row{"NumpadEnter", kCtrl, E(0x0A, 0xE0), kKittyOnly},
    Row{"NumpadEnter", kAlt, E(0x00, 0xA6), kConsole},  // full screen, as Alt+Enter
};
// clang-format on

// What a US layout types on a typing key, unshifted and shifted; empty for
// other keys.
inline std::string_view UsCharacters(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kPunctuation = {{
      {"Minus", "-_"},
      {"Equal", "=+"},
      {"BracketLeft", "[{"},
      {"BracketRight", "]}"},
      {"Backslash", "\\|"},
      {"Semicolon", ";:"},
      {"Quote", "'\""},
      {"Backquote", "`~"},
      {"Comma", ",<"},
      {"Period", ".>"},
      {"Slash", "/?"},
      {"Space", "  "},
      {"IntlBackslash", "\\|"},
  }};
  static constexpr std::string_view kLetters =
      "aAbBcCdDeEfFgGhHiIjJkKlLmMnNoOpPqQrRsStTuUvVwWxXyYzZ";
  static constexpr std::string_view kDigits = "0)1!2@3#4$5%6^7&8*9(";
  if (code.size() == 4 && code.starts_with("Key")) {
    return kLetters.substr(static_cast<std::size_t>(code[3] - 'A') * 2, 2);
  }
  if (code.size() == 6 && code.starts_with("Digit")) {
    return kDigits.substr(static_cast<std::size_t>(code[5] - '0') * 2, 2);
  }
  for (const auto& [name, characters] : kPunctuation) {
    if (name == code) return characters;
  }
  return {};
}

inline std::string Describe(const Row& row) {
  std::string name(row.key);
  if ((row.held & kShift) != 0) name = "Shift+" + name;
  if ((row.held & kAlt) != 0) name = "Alt+" + name;
  if ((row.held & kCtrl) != 0) name = "Ctrl+" + name;
  if ((row.held & kNumLock) != 0) name += " (Num Lock)";
  return name;
}

}  // namespace velmox::key_conformance

namespace velmox::platform {
inline void PrintTo(const KeyEntry& entry, std::ostream* out) {
  *out << std::hex << "{" << int{entry.character} << "," << int{entry.scan} << "}";
}
}  // namespace velmox::platform
