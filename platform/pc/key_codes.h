#pragma once

// The key entries of a US PC keyboard through the enhanced BIOS services, as
// both the terminal's and the window's keyboards give them: the scan code of
// each key cap, the entries of control bytes, Alt with letters and digits, and
// the extended keys alone and with Shift, Ctrl or Alt (character 0, or E0h for
// the grey cursor block).

#include <cstdint>
#include <optional>

#include "platform/pc/keyboard.h"

namespace velmox::platform::pc_keys {

inline constexpr KeyEntry kEscKey{0x1B, 0x01};

// The grey cursor block, the function keys, Tab and keypad Enter.
enum class Key : std::uint8_t {
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kTab,
  kKeypadEnter,
};
inline constexpr int kKeyCount = static_cast<int>(Key::kKeypadEnter) + 1;

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The scan code of the key that types printable ASCII `c`, with or without
// Shift; 0 for anything else.
std::uint8_t ScanOf(std::uint8_t c);

// The entry of a byte below 80h other than ESC sent on its own: itself with
// its key's scan code, the Ctrl key that makes a control byte, Enter for CR
// and LF, Backspace for BS and DEL, Ctrl+2 for NUL.
KeyEntry ByteKey(std::uint8_t byte);

// Alt with a letter (either case), a digit, minus or equals; none for others.
std::optional<KeyEntry> AltKey(std::uint8_t c);

// An extended key with modifiers. Alt comes before Ctrl and Ctrl before
// Shift, as in the BIOS; Shift leaves the grey keys as they are.
KeyEntry EntryOf(Key key, Modifiers modifiers);

// F1 to F12 from their number.
constexpr Key FunctionKey(int n) { return static_cast<Key>(static_cast<int>(Key::kF1) + n - 1); }

// A key of the keypad with Num Lock on, from the letter of its application
// mode sequence (SS3 j..y, M); none for other letters.
std::optional<KeyEntry> KeypadKey(std::uint8_t letter);

}  // namespace velmox::platform::pc_keys
