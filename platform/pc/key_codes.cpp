#include "platform/pc/key_codes.h"

#include <array>
#include <string_view>
#include <utility>

namespace velmox::platform::pc_keys {

namespace {

struct KeyRow {
  std::string_view caps;
  std::uint8_t first_scan;
};

// The US layout row by row, unshifted and shifted, from each row's first scan code.
constexpr std::array<KeyRow, 9> kRows = {{
    {"1234567890-=", 0x02},
    {"!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", 0x10},
    {"QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", 0x1E},
    {"ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", 0x2B},
    {"|ZXCVBNM<>?", 0x2B},
    {" ", 0x39},
}};

constexpr KeyEntry Grey(std::uint8_t scan) { return {0xE0, scan}; }
constexpr KeyEntry Extended(std::uint8_t scan) { return {0x00, scan}; }

struct Codes {
  KeyEntry plain, shift, ctrl, alt;
};

// In the order of Key.
constexpr std::array<Codes, kKeyCount> kCodes = {{
    {Grey(0x48), Grey(0x48), Grey(0x8D), Extended(0x98)},              // Up
    {Grey(0x50), Grey(0x50), Grey(0x91), Extended(0xA0)},              // Down
    {Grey(0x4D), Grey(0x4D), Grey(0x74), Extended(0x9D)},              // Right
    {Grey(0x4B), Grey(0x4B), Grey(0x73), Extended(0x9B)},              // Left
    {Grey(0x47), Grey(0x47), Grey(0x77), Extended(0x97)},              // Home
    {Grey(0x4F), Grey(0x4F), Grey(0x75), Extended(0x9F)},              // End
    {Grey(0x49), Grey(0x49), Grey(0x84), Extended(0x99)},              // PgUp
    {Grey(0x51), Grey(0x51), Grey(0x76), Extended(0xA1)},              // PgDn
    {Grey(0x52), Grey(0x52), Grey(0x92), Extended(0xA2)},              // Ins
    {Grey(0x53), Grey(0x53), Grey(0x93), Extended(0xA3)},              // Del
    {Extended(0x3B), Extended(0x54), Extended(0x5E), Extended(0x68)},  // F1
    {Extended(0x3C), Extended(0x55), Extended(0x5F), Extended(0x69)},
    {Extended(0x3D), Extended(0x56), Extended(0x60), Extended(0x6A)},
    {Extended(0x3E), Extended(0x57), Extended(0x61), Extended(0x6B)},
    {Extended(0x3F), Extended(0x58), Extended(0x62), Extended(0x6C)},
    {Extended(0x40), Extended(0x59), Extended(0x63), Extended(0x6D)},
    {Extended(0x41), Extended(0x5A), Extended(0x64), Extended(0x6E)},
    {Extended(0x42), Extended(0x5B), Extended(0x65), Extended(0x6F)},
    {Extended(0x43), Extended(0x5C), Extended(0x66), Extended(0x70)},
    {Extended(0x44), Extended(0x5D), Extended(0x67), Extended(0x71)},        // F10
    {Extended(0x85), Extended(0x87), Extended(0x89), Extended(0x8B)},        // F11
    {Extended(0x86), Extended(0x88), Extended(0x8A), Extended(0x8C)},        // F12
    {KeyEntry{0x09, 0x0F}, Extended(0x0F), Extended(0x94), Extended(0xA5)},  // Tab
    {KeyEntry{0x0D, 0xE0}, KeyEntry{0x0D, 0xE0}, KeyEntry{0x0A, 0xE0},
     Extended(0xA6)},  // keypad Enter
}};

// Control bytes that are not Ctrl with the letter of their number.
constexpr std::array<std::pair<std::uint8_t, KeyEntry>, 10> kControlBytes = {{
    {0x00, {0x00, 0x03}},  // Ctrl+2 (Ctrl+@, Ctrl+Space)
    {0x08, {0x08, 0x0E}},  // Backspace
    {0x7F, {0x08, 0x0E}},  // Backspace
    {0x09, {0x09, 0x0F}},  // Tab
    {0x0A, {0x0D, 0x1C}},  // Enter
    {0x0D, {0x0D, 0x1C}},  // Enter
    {0x1C, {0x1C, 0x2B}},  // Ctrl+Backslash
    {0x1D, {0x1D, 0x1B}},  // Ctrl+]
    {0x1E, {0x1E, 0x07}},  // Ctrl+6 (Ctrl+^)
    {0x1F, {0x1F, 0x0C}},  // Ctrl+- (Ctrl+_)
}};

// SS3 j..y and M, as the keypad gives them with Num Lock on; 0 for none.
constexpr std::string_view kKeypadLetters = "jkmnopqrstuvwxyM";
constexpr std::array<KeyEntry, 16> kKeypadKeys = {{
    {'*', 0x37},
    {'+', 0x4E},
    {'-', 0x4A},
    {'.', 0x53},
    {'/', 0xE0},
    {'0', 0x52},
    {'1', 0x4F},
    {'2', 0x50},
    {'3', 0x51},
    {'4', 0x4B},
    {'5', 0x4C},
    {'6', 0x4D},
    {'7', 0x47},
    {'8', 0x48},
    {'9', 0x49},
    {0x0D, 0xE0},
}};

}  // namespace

std::uint8_t ScanOf(std::uint8_t c) {
  for (const KeyRow& row : kRows) {
    const auto at = row.caps.find(static_cast<char>(c));
    if (c != 0 && at != std::string_view::npos) {
      return static_cast<std::uint8_t>(row.first_scan + at);
    }
  }
  return 0;
}

KeyEntry ByteKey(std::uint8_t byte) {
  for (const auto& [control, entry] : kControlBytes) {
    if (control == byte) return entry;
  }
  if (byte < 0x20) return {byte, ScanOf(static_cast<std::uint8_t>('a' + byte - 1))};
  return {byte, ScanOf(byte)};
}

std::optional<KeyEntry> AltKey(std::uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return KeyEntry{0x00, ScanOf(c)};
  if (c >= '1' && c <= '9') return KeyEntry{0x00, static_cast<std::uint8_t>(0x78 + c - '1')};
  if (c == '0') return KeyEntry{0x00, 0x81};
  if (c == '-') return KeyEntry{0x00, 0x82};
  if (c == '=') return KeyEntry{0x00, 0x83};
  return std::nullopt;
}

KeyEntry EntryOf(Key key, Modifiers modifiers) {
  const Codes& codes = kCodes[static_cast<std::size_t>(key)];
  if (modifiers.alt) return codes.alt;
  if (modifiers.ctrl) return codes.ctrl;
  if (modifiers.shift) return codes.shift;
  return codes.plain;
}

std::optional<KeyEntry> KeypadKey(std::uint8_t letter) {
  const auto at = kKeypadLetters.find(static_cast<char>(letter));
  if (letter == 0 || at == std::string_view::npos) return std::nullopt;
  return kKeypadKeys[at];
}

}  // namespace velmox::platform::pc_keys
