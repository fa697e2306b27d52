#pragma once

// The key reports of the keyboard protocols a terminal can be asked for, as
// the PC keyboard's entries:
//
// - kitty's progressive keyboard protocol, every key as
//   CSI code[:shifted[:base]] ; modifiers[:event] ; text u, where the code is
//   the key's unshifted character in the person's layout or a number of its
//   own (Esc 27, Enter 13, the keypad from 57399, Print Screen 57361, the
//   modifier keys from 57441), the base the key at that place on a US
//   keyboard, the modifiers 1 plus Shift 1, Alt 2, Ctrl 4, Super 8, Meta 32,
//   Caps Lock 64, Num Lock 128, the event 1 press, 2 repeat, 3 release, and
//   the text the characters the key types;
// - xterm's modifyOtherKeys, CSI 27 ; modifiers ; code ~ (and CSI code ;
//   modifiers u when its formatOtherKeys is set), the code the character.
//
// Each names the physical key and the shift state; the entry comes from the
// PC keyboard, which also composes Alt with keypad digits when the Alt key's
// release is reported. A key that types text without Ctrl or Alt is taken as
// that text, so a compose key or another layout gives its character.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/pc/key_codes.h"
#include "platform/pc/keyboard.h"

namespace velmox::platform {

// The parameters of a control sequence: fields separated by semicolons, each
// of numbers separated by colons; an empty number is 0.
struct CsiFields {
  static constexpr std::size_t kMostFields = 3;
  static constexpr std::size_t kMostParts = 4;
  std::array<std::array<int, kMostParts>, kMostFields> numbers{};
  std::array<std::size_t, kMostFields> parts{};  // numbers in each field, at least 1
  std::size_t count = 0;                         // fields; 0 for no parameters
  bool colons = false;

  int Main(std::size_t field) const { return field < count ? numbers[field][0] : 0; }
};

// The largest number kept; a larger one is out of range of every use.
inline constexpr int kLargestFieldNumber = 0x110000;

// None when the parameters hold anything but digits, colons and semicolons,
// or more fields or numbers than kept.
std::optional<CsiFields> FieldsOf(std::span<const std::uint8_t> parameters);

// The modifier parameter of xterm (1 plus Shift 1, Alt 2, Ctrl 4, Meta 8) and
// of kitty (the same, and Meta 32, Num Lock 128; Super, Hyper and Caps Lock
// left out): Meta is taken as Alt. None out of range.
std::optional<pc_keys::Modifiers> ReportedModifiers(int parameter);

// Whether a sequence ending in `final_byte` is one of the reports above.
bool IsKeyReport(const CsiFields& fields, std::uint8_t final_byte);

// The entries of such a report, appended to `keys`.
void DecodeKeyReport(const CsiFields& fields, std::uint8_t final_byte,
                     pc_keys::KeyboardState& keyboard, std::vector<KeyEntry>& keys);

}  // namespace velmox::platform
