/*
 * Turns the bytes of a medium-raw console keyboard into the entries a PC keyboard would make. Feed
 * puts key codes together from the bytes and hands each to Key, which tracks the modifiers and the
 * held key, then either notes a wish for another console or translates the code with KeyAt and
 * passes it to keyboard_. The state lasts between calls, so a code split over two reads still
 * comes out whole.
 */
#include "platform/kms/keys.h"

#include <array>

namespace velmox::platform {

namespace {

using pc_keys::Key;

// The kernel's key codes (linux/input-event-codes.h) of the keys that are
// no PC key but change the state.
constexpr unsigned kLeftCtrl = 29;
constexpr unsigned kLeftShift = 42;
constexpr unsigned kRightShift = 54;
constexpr unsigned kLeftAlt = 56;
constexpr unsigned kNumLock = 69;
constexpr unsigned kRightCtrl = 97;
constexpr unsigned kRightAlt = 100;
constexpr unsigned kF1 = 59;
constexpr unsigned kF10 = 68;
constexpr unsigned kF11 = 87;
constexpr unsigned kF12 = 88;

// The PC keys at key codes 1 to 88, which are the PC's scan codes; 0: none
// (the shift and lock keys, and codes that are no key).
constexpr unsigned kNone = 0xFF;
// Filled during compilation, where a code beyond 88 would be an error rather than a stray write.
constexpr std::array<std::uint8_t, 89> kMainBlock = [] {
  std::array<std::uint8_t, 89> keys{};
  keys.fill(kNone);
  const auto set = [&keys](unsigned code, Key key) { keys[code] = static_cast<std::uint8_t>(key); };
  set(1, Key::kEscape);
  for (unsigned digit = 1; digit <= 9; ++digit)
    set(1 + digit, pc_keys::Digit(static_cast<int>(digit)));
  set(11, Key::kDigit0);
  set(12, Key::kMinus);
  set(13, Key::kEqual);
  set(14, Key::kBackspace);
  set(15, Key::kTab);
  // Key codes run along the rows of the keyboard, not the alphabet: q is 16, w 17, and p 25.
  constexpr std::array<char, 10> kTop = {'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p'};
  for (unsigned i = 0; i < kTop.size(); ++i) set(16 + i, pc_keys::Letter(kTop[i] - 'a'));
  set(26, Key::kBracketLeft);
  set(27, Key::kBracketRight);
  set(28, Key::kEnter);
  constexpr std::array<char, 9> kMiddle = {'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l'};
  for (unsigned i = 0; i < kMiddle.size(); ++i) set(30 + i, pc_keys::Letter(kMiddle[i] - 'a'));
  set(39, Key::kSemicolon);
  set(40, Key::kQuote);
  set(41, Key::kBackquote);
  set(43, Key::kBackslash);
  constexpr std::array<char, 7> kBottom = {'z', 'x', 'c', 'v', 'b', 'n', 'm'};
  for (unsigned i = 0; i < kBottom.size(); ++i) set(44 + i, pc_keys::Letter(kBottom[i] - 'a'));
  set(51, Key::kComma);
  set(52, Key::kPeriod);
  set(53, Key::kSlash);
  set(55, Key::kPadMultiply);
  set(57, Key::kSpace);
  for (unsigned n = 1; n <= 10; ++n) set(kF1 + n - 1, pc_keys::FunctionKey(static_cast<int>(n)));
  set(71, Key::kPad7);
  set(72, Key::kPad8);
  set(73, Key::kPad9);
  set(74, Key::kPadSubtract);
  set(75, Key::kPad4);
  set(76, Key::kPad5);
  set(77, Key::kPad6);
  set(78, Key::kPadAdd);
  set(79, Key::kPad1);
  set(80, Key::kPad2);
  set(81, Key::kPad3);
  set(82, Key::kPad0);
  set(83, Key::kPadDecimal);
  set(86, Key::kIntlBackslash);
  set(kF11, Key::kF11);
  set(kF12, Key::kF12);
  return keys;
}();

// The PC key at a key code; none for the shift and lock keys and for keys the
// PC does not have.
std::optional<Key> KeyAt(unsigned code) {
  // Codes 89 to 95 lie past the table and have no case below, so they give none.
  if (code < kMainBlock.size()) {
    if (kMainBlock[code] == kNone) return std::nullopt;
    return static_cast<Key>(kMainBlock[code]);
  }
  switch (code) {
    case 96:
      return Key::kPadEnter;
    case 98:
      return Key::kPadDivide;
    case 99:
      return Key::kPrintScreen;
    case 102:
      return Key::kHome;
    case 103:
      return Key::kUp;
    case 104:
      return Key::kPageUp;
    case 105:
      return Key::kLeft;
    case 106:
      return Key::kRight;
    case 107:
      return Key::kEnd;
    case 108:
      return Key::kDown;
    case 109:
      return Key::kPageDown;
    case 110:
      return Key::kInsert;
    case 111:
      return Key::kDelete;
    case 119:
      return Key::kPause;
    default:
      return std::nullopt;
  }
}

// The console a function key asks for with Ctrl+Alt: F1 to F12.
std::optional<int> ConsoleOf(unsigned code) {
  // F11 and F12 do not follow F10 in the codes, so only F1 to F10 can be computed: 60 - 59 + 1 is
  // console 2.
  if (code >= kF1 && code <= kF10) return static_cast<int>(code - kF1 + 1);
  if (code == kF11) return 11;
  if (code == kF12) return 12;
  return std::nullopt;
}

}  // namespace

// The top bit of a byte means release, the other seven are the code: 0x1E presses key 30 and 0x9E
// releases it. Larger codes take three bytes, a marker and then seven bits each, high part first:
// 0x00 0x81 0xC8 is a press of 1 * 128 + 72 = 200.
void ConsoleKeys::Feed(std::span<const std::uint8_t> bytes, std::vector<KeyEntry>& entries,
                       std::optional<int>& switch_to) {
  constexpr std::uint8_t kReleased = 0x80;
  constexpr std::uint8_t kSeven = 0x7F;
  for (const std::uint8_t byte : bytes) {
    // Tested before the marker, because the seven bits of a following byte can be 0 as well.
    if (pending_ == 1) {
      pending_code_ = static_cast<unsigned>(byte & kSeven) << 7U;
      pending_ = 2;
      continue;
    }
    if (pending_ == 2) {
      pending_ = 0;
      Key(pending_code_ | (byte & kSeven), !pending_release_, entries, switch_to);
      continue;
    }
    if ((byte & kSeven) == 0) {
      // A code of 128 or more follows in two bytes.
      pending_ = 1;
      // Press or release is told by the marker alone; the top bits of the next two bytes are
      // masked off.
      pending_release_ = (byte & kReleased) != 0;
      continue;
    }
    Key(byte & kSeven, (byte & kReleased) == 0, entries, switch_to);
  }
}

// Forgets held keys and a half-read code, whose remaining bytes or releases may never arrive after
// a console switch. Num Lock is a toggle rather than a held key, so it is carried over.
void ConsoleKeys::Reset() {
  const bool num_lock = modifiers_.num_lock;
  *this = ConsoleKeys(num_lock);
}

// The order matters: the state of the keys is updated first, so that a press is judged with the
// modifiers that include it. A release only changes state, apart from the entry that letting go of
// Alt may give.
void ConsoleKeys::Key(unsigned code, bool pressed, std::vector<KeyEntry>& entries,
                      std::optional<int>& switch_to) {
  switch (code) {
    case kLeftShift:
      left_shift_ = pressed;
      break;
    case kRightShift:
      right_shift_ = pressed;
      break;
    case kLeftCtrl:
      left_ctrl_ = pressed;
      break;
    case kRightCtrl:
      right_ctrl_ = pressed;
      break;
    case kLeftAlt:
    case kRightAlt: {
      const bool was_alt = left_alt_ || right_alt_;
      (code == kLeftAlt ? left_alt_ : right_alt_) = pressed;
      // Only the release of the last Alt counts; with both down, letting go of one does nothing
      // here.
      if (was_alt && !left_alt_ && !right_alt_) {
        if (const auto entry = keyboard_.ReleaseAlt()) entries.push_back(*entry);
      }
      break;
    }
    case kNumLock:
      if (pressed) modifiers_.num_lock = !modifiers_.num_lock;
      break;
    default:
      break;
  }
  // Compared before held_ changes, or every press would look like a repeat. Only the latest key is
  // held: after A and then B, releasing A leaves B repeating.
  const bool repeat = pressed && held_ == code;
  if (pressed) {
    held_ = code;
  } else if (held_ == code) {
    held_.reset();
  }
  // Joined from both sides, so releasing one Shift while the other is down keeps the shift.
  modifiers_.shift = left_shift_ || right_shift_;
  modifiers_.ctrl = left_ctrl_ || right_ctrl_;
  modifiers_.alt = left_alt_ || right_alt_;
  if (!pressed) return;
  // Comes before the translation, so that the function key that picks a console is not typed as
  // well. Ctrl+Alt with another key goes on as an ordinary press.
  if (modifiers_.ctrl && modifiers_.alt) {
    if (const auto console = ConsoleOf(code)) {
      switch_to = console;
      keyboard_.Reset();
      return;
    }
  }
  const std::optional<pc_keys::Key> key = KeyAt(code);
  if (!key) return;
  if (const auto entry = keyboard_.Press(*key, modifiers_, repeat)) entries.push_back(*entry);
}

}  // namespace velmox::platform
