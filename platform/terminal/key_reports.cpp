#include "platform/terminal/key_reports.h"

#include <algorithm>

#include "platform/pc/cp437.h"

namespace velmox::platform {

namespace {

using pc_keys::Key;
using pc_keys::Modifiers;

// kitty's numbers for the keys it gives no character.
constexpr int kKittyPrintScreen = 57361;
constexpr int kKittyPause = 57362;
constexpr int kKittyFirstKeypad = 57399;  // KP_0 .. KP_9, then the rest in this order
constexpr std::array<Key, 28> kKittyKeypad = {
    Key::kPad0, Key::kPad1, Key::kPad2, Key::kPad3, Key::kPad4, Key::kPad5, Key::kPad6, Key::kPad7,
    Key::kPad8, Key::kPad9, Key::kPadDecimal, Key::kPadDivide, Key::kPadMultiply, Key::kPadSubtract,
    Key::kPadAdd, Key::kPadEnter,
    // KP_EQUAL and KP_SEPARATOR, which the PC's keypad does not have (left
    // out in KeyOfCode).
    Key::kPadEnter, Key::kPadEnter,
    // With Num Lock off: KP_LEFT, KP_RIGHT, KP_UP, KP_DOWN, KP_PAGE_UP,
    // KP_PAGE_DOWN, KP_HOME, KP_END, KP_INSERT, KP_DELETE.
    Key::kPad4, Key::kPad6, Key::kPad8, Key::kPad2, Key::kPad9, Key::kPad3, Key::kPad7, Key::kPad1,
    Key::kPad0, Key::kPadDecimal};
constexpr int kKittyEqual = 57415;
constexpr int kKittySeparator = 57416;
constexpr int kKittyBegin = 57427;  // keypad 5 with Num Lock off
constexpr int kKittyLeftAlt = 57443;
constexpr int kKittyRightAlt = 57449;
constexpr int kXtermOtherKey = 27;  // CSI 27 ; modifiers ; code ~

constexpr int kRepeat = 2;
constexpr int kRelease = 3;

// The key of a report's code, and whether the code is its shifted character
// (xterm's codes are the characters typed).
struct CodeKey {
  Key key;
  bool shift = false;
};

std::optional<CodeKey> KeyOfCode(int code) {
  switch (code) {
    case 0x1B:
      return CodeKey{Key::kEscape};
    case 0x0D:
      return CodeKey{Key::kEnter};
    case 0x09:
      return CodeKey{Key::kTab};
    case 0x08:
    case 0x7F:
      return CodeKey{Key::kBackspace};
    case kKittyPrintScreen:
      return CodeKey{Key::kPrintScreen};
    case kKittyPause:
      return CodeKey{Key::kPause};
    case kKittyBegin:
      return CodeKey{Key::kPad5};
    default:
      break;
  }
  if (code >= kKittyFirstKeypad &&
      code < kKittyFirstKeypad + static_cast<int>(kKittyKeypad.size()) && code != kKittyEqual &&
      code != kKittySeparator) {
    return CodeKey{kKittyKeypad[static_cast<std::size_t>(code - kKittyFirstKeypad)]};
  }
  if (code > 0x20 && code < 0x7F) {
    // Letters in either case are the letter key, as kitty reports them.
    const int folded = code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
    if (const auto stroke = pc_keys::StrokeOf(static_cast<std::uint8_t>(folded))) {
      return CodeKey{stroke->key, stroke->shift};
    }
  }
  if (code == ' ') return CodeKey{Key::kSpace};
  return std::nullopt;
}

// One key event: `code` (and `base`, the US key at its place, when told)
// with `modifiers`, as `event`, typing `text` (0: none told).
void DecodeEvent(int code, int base, Modifiers modifiers, int event, int text,
                 pc_keys::KeyboardState& keyboard, std::vector<KeyEntry>& keys) {
  if (code == kKittyLeftAlt || code == kKittyRightAlt) {
    // Letting Alt go enters the code composed on the keypad, if any.
    if (event == kRelease) {
      if (const auto composed = keyboard.ReleaseAlt()) keys.push_back(*composed);
    }
    return;
  }
  if (event == kRelease) return;
  const auto at_place = KeyOfCode(base != 0 ? base : code);
  const std::optional<Key> place =
      at_place ? std::optional<Key>(at_place->key) : std::optional<Key>();
  if (text != 0 && !modifiers.ctrl && !modifiers.alt && (!place || pc_keys::IsTypingKey(*place))) {
    // Text typed: the character, whatever the layout.
    keyboard.Reset();
    if (const auto character = Cp437FromUnicode(static_cast<char32_t>(text))) {
      keys.push_back(pc_keys::Typed(*character, place));
    }
    return;
  }
  if (!place) return;
  modifiers.shift |= at_place->shift && base == 0;
  // With Ctrl or Alt, the key the person's layout labels with the code.
  std::optional<Key> key = place;
  if ((modifiers.ctrl || modifiers.alt) && code > 0 && code < 0x80) {
    key = pc_keys::KeyMeant(place, static_cast<char32_t>(code));
  }
  if (!key) return;
  if (const auto entry = keyboard.Press(*key, modifiers, event == kRepeat)) {
    keys.push_back(*entry);
  }
}

}  // namespace

std::optional<CsiFields> FieldsOf(std::span<const std::uint8_t> parameters) {
  CsiFields fields;
  if (parameters.empty()) return fields;
  fields.count = 1;
  fields.parts[0] = 1;
  for (const std::uint8_t byte : parameters) {
    if (byte == ';') {
      if (fields.count == CsiFields::kMostFields) return std::nullopt;
      fields.parts[fields.count++] = 1;
    } else if (byte == ':') {
      std::size_t& parts = fields.parts[fields.count - 1];
      if (parts == CsiFields::kMostParts) return std::nullopt;
      ++parts;
      fields.colons = true;
    } else if (byte >= '0' && byte <= '9') {
      int& value = fields.numbers[fields.count - 1][fields.parts[fields.count - 1] - 1];
      value = std::min(value * 10 + (byte - '0'), kLargestFieldNumber + 1);
    } else {
      return std::nullopt;
    }
  }
  return fields;
}

std::optional<Modifiers> ReportedModifiers(int parameter) {
  if (parameter <= 1) return Modifiers{};
  if (parameter > 256) return std::nullopt;
  const int bits = parameter - 1;
  constexpr int kShift = 1;
  constexpr int kAlt = 2 | 8 | 32;  // Alt, xterm's Meta, kitty's Meta
  constexpr int kCtrl = 4;
  constexpr int kNumLock = 128;
  return Modifiers{.shift = (bits & kShift) != 0,
                   .alt = (bits & kAlt) != 0,
                   .ctrl = (bits & kCtrl) != 0,
                   .num_lock = (bits & kNumLock) != 0};
}

bool IsKeyReport(const CsiFields& fields, std::uint8_t final_byte) {
  if (final_byte == 'u') return fields.count >= 1;
  return final_byte == '~' && fields.count == 3 && !fields.colons &&
         fields.Main(0) == kXtermOtherKey;
}

void DecodeKeyReport(const CsiFields& fields, std::uint8_t final_byte,
                     pc_keys::KeyboardState& keyboard, std::vector<KeyEntry>& keys) {
  if (final_byte == '~') {
    const auto modifiers = ReportedModifiers(fields.Main(1));
    if (modifiers) DecodeEvent(fields.Main(2), 0, *modifiers, 1, 0, keyboard, keys);
    return;
  }
  // The modifiers field may be empty (CSI 97 ; ; 97 u): no modifiers.
  const int modifier_parameter = fields.count >= 2 && fields.Main(1) != 0 ? fields.Main(1) : 1;
  const auto modifiers = ReportedModifiers(modifier_parameter);
  if (!modifiers) return;
  const int base = fields.parts[0] >= 3 ? fields.numbers[0][2] : 0;
  const int event = fields.count >= 2 && fields.parts[1] >= 2 ? fields.numbers[1][1] : 1;
  if (fields.count < 3) {
    DecodeEvent(fields.Main(0), base, *modifiers, event, 0, keyboard, keys);
    return;
  }
  // Text of more than one character: the first with the key, the rest as typed.
  for (std::size_t i = 0; i < fields.parts[2]; ++i) {
    DecodeEvent(i == 0 ? fields.Main(0) : 0, i == 0 ? base : 0, *modifiers, event,
                fields.numbers[2][i], keyboard, keys);
  }
}

}  // namespace velmox::platform
