#include "platform/pc/key_codes.h"

#include <gtest/gtest.h>

#include <string_view>

namespace velmox::platform::pc_keys {
namespace {

constexpr KeyEntry Grey(std::uint8_t scan) { return {0xE0, scan}; }
constexpr KeyEntry Ext(std::uint8_t scan) { return {0x00, scan}; }

constexpr Modifiers kPlain{};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kAlt{.alt = true};

TEST(PcKeyCodes, AltWithLettersFollowsTheKeyboardRows) {
  struct Row {
    std::string_view letters;
    std::uint8_t first;
  };
  for (const Row row : {Row{"qwertyuiop", 0x10}, Row{"asdfghjkl", 0x1E}, Row{"zxcvbnm", 0x2C}}) {
    for (std::size_t i = 0; i < row.letters.size(); ++i) {
      const auto letter = static_cast<std::uint8_t>(row.letters[i]);
      const KeyEntry expected = Ext(static_cast<std::uint8_t>(row.first + i));
      EXPECT_EQ(AltKey(letter), expected) << row.letters[i];
      EXPECT_EQ(AltKey(static_cast<std::uint8_t>(letter - 'a' + 'A')), expected) << row.letters[i];
    }
  }
}

TEST(PcKeyCodes, AltWithDigitsMinusAndEquals) {
  const std::string_view keys = "1234567890-=";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(AltKey(static_cast<std::uint8_t>(keys[i])), Ext(static_cast<std::uint8_t>(0x78 + i)))
        << keys[i];
  }
  for (const char c : {'.', '[', ' ', '\x1b', '\r'}) {
    EXPECT_FALSE(AltKey(static_cast<std::uint8_t>(c)).has_value()) << int{c};
  }
}

TEST(PcKeyCodes, FunctionKeysWithEachModifier) {
  for (int n = 1; n <= 10; ++n) {
    const auto offset = static_cast<std::uint8_t>(n - 1);
    EXPECT_EQ(EntryOf(FunctionKey(n), kPlain), Ext(0x3B + offset)) << "F" << n;
    EXPECT_EQ(EntryOf(FunctionKey(n), kShift), Ext(0x54 + offset)) << "Shift+F" << n;
    EXPECT_EQ(EntryOf(FunctionKey(n), kCtrl), Ext(0x5E + offset)) << "Ctrl+F" << n;
    EXPECT_EQ(EntryOf(FunctionKey(n), kAlt), Ext(0x68 + offset)) << "Alt+F" << n;
  }
  EXPECT_EQ(EntryOf(Key::kF11, kPlain), Ext(0x85));
  EXPECT_EQ(EntryOf(Key::kF12, kPlain), Ext(0x86));
  EXPECT_EQ(EntryOf(Key::kF11, kShift), Ext(0x87));
  EXPECT_EQ(EntryOf(Key::kF12, kShift), Ext(0x88));
  EXPECT_EQ(EntryOf(Key::kF11, kCtrl), Ext(0x89));
  EXPECT_EQ(EntryOf(Key::kF12, kCtrl), Ext(0x8A));
  EXPECT_EQ(EntryOf(Key::kF11, kAlt), Ext(0x8B));
  EXPECT_EQ(EntryOf(Key::kF12, kAlt), Ext(0x8C));
}

TEST(PcKeyCodes, GreyKeysPlainShiftCtrlAlt) {
  struct Case {
    Key key;
    std::uint8_t plain;
    std::uint8_t ctrl;
    std::uint8_t alt;
  };
  for (const Case c :
       {Case{Key::kHome, 0x47, 0x77, 0x97}, Case{Key::kUp, 0x48, 0x8D, 0x98},
        Case{Key::kPageUp, 0x49, 0x84, 0x99}, Case{Key::kLeft, 0x4B, 0x73, 0x9B},
        Case{Key::kRight, 0x4D, 0x74, 0x9D}, Case{Key::kEnd, 0x4F, 0x75, 0x9F},
        Case{Key::kDown, 0x50, 0x91, 0xA0}, Case{Key::kPageDown, 0x51, 0x76, 0xA1},
        Case{Key::kInsert, 0x52, 0x92, 0xA2}, Case{Key::kDelete, 0x53, 0x93, 0xA3}}) {
    SCOPED_TRACE(static_cast<int>(c.plain));
    EXPECT_EQ(EntryOf(c.key, kPlain), Grey(c.plain));
    EXPECT_EQ(EntryOf(c.key, kShift), Grey(c.plain)) << "Shift gives the plain key";
    EXPECT_EQ(EntryOf(c.key, kCtrl), Grey(c.ctrl));
    EXPECT_EQ(EntryOf(c.key, kAlt), Ext(c.alt));
    EXPECT_EQ(EntryOf(c.key, Modifiers{.shift = true, .alt = true, .ctrl = true}), Ext(c.alt))
        << "Alt comes first";
    EXPECT_EQ(EntryOf(c.key, Modifiers{.shift = true, .ctrl = true}), Grey(c.ctrl));
  }
}

TEST(PcKeyCodes, TabAndKeypadEnter) {
  EXPECT_EQ(EntryOf(Key::kTab, kPlain), (KeyEntry{0x09, 0x0F}));
  EXPECT_EQ(EntryOf(Key::kTab, kShift), Ext(0x0F));
  EXPECT_EQ(EntryOf(Key::kTab, kCtrl), Ext(0x94));
  EXPECT_EQ(EntryOf(Key::kTab, kAlt), Ext(0xA5));
  EXPECT_EQ(EntryOf(Key::kKeypadEnter, kPlain), (KeyEntry{0x0D, 0xE0}));
  EXPECT_EQ(EntryOf(Key::kKeypadEnter, kCtrl), (KeyEntry{0x0A, 0xE0}));
}

TEST(PcKeyCodes, EveryPrintableCharacterHasItsKey) {
  for (int c = 0x20; c < 0x7F; ++c) {
    EXPECT_NE(ScanOf(static_cast<std::uint8_t>(c)), 0) << static_cast<char>(c);
    EXPECT_EQ(ByteKey(static_cast<std::uint8_t>(c)),
              (KeyEntry{static_cast<std::uint8_t>(c), ScanOf(static_cast<std::uint8_t>(c))}));
  }
  struct Case {
    char c;
    std::uint8_t scan;
  };
  for (const Case k :
       {Case{'1', 0x02}, Case{'!', 0x02}, Case{'0', 0x0B}, Case{'=', 0x0D}, Case{'q', 0x10},
        Case{'P', 0x19}, Case{']', 0x1B}, Case{'a', 0x1E}, Case{'\'', 0x28}, Case{'`', 0x29},
        Case{'\\', 0x2B}, Case{'z', 0x2C}, Case{'/', 0x35}, Case{' ', 0x39}}) {
    EXPECT_EQ(ScanOf(static_cast<std::uint8_t>(k.c)), k.scan) << k.c;
  }
  EXPECT_EQ(ScanOf(0), 0);
  EXPECT_EQ(ScanOf(0x80), 0);
}

TEST(PcKeyCodes, ControlBytesAreTheCtrlKeysThatMakeThem) {
  for (int byte = 1; byte <= 26; ++byte) {
    if (byte == 8 || byte == 9 || byte == 10 || byte == 13) continue;
    EXPECT_EQ(ByteKey(static_cast<std::uint8_t>(byte)),
              (KeyEntry{static_cast<std::uint8_t>(byte),
                        ScanOf(static_cast<std::uint8_t>('a' + byte - 1))}))
        << "Ctrl+" << static_cast<char>('A' + byte - 1);
  }
  struct Case {
    std::uint8_t byte;
    KeyEntry key;
  };
  for (const Case c : {Case{0x00, {0x00, 0x03}}, Case{0x08, {0x08, 0x0E}}, Case{0x7F, {0x08, 0x0E}},
                       Case{0x09, {0x09, 0x0F}}, Case{0x0A, {0x0D, 0x1C}}, Case{0x0D, {0x0D, 0x1C}},
                       Case{0x1C, {0x1C, 0x2B}}, Case{0x1D, {0x1D, 0x1B}}, Case{0x1E, {0x1E, 0x07}},
                       Case{0x1F, {0x1F, 0x0C}}}) {
    EXPECT_EQ(ByteKey(c.byte), c.key) << int{c.byte};
  }
}

TEST(PcKeyCodes, KeypadWithNumLockOn) {
  EXPECT_EQ(KeypadKey('p'), (KeyEntry{'0', 0x52}));
  EXPECT_EQ(KeypadKey('u'), (KeyEntry{'5', 0x4C}));
  EXPECT_EQ(KeypadKey('y'), (KeyEntry{'9', 0x49}));
  EXPECT_EQ(KeypadKey('o'), (KeyEntry{'/', 0xE0}));
  EXPECT_EQ(KeypadKey('M'), (KeyEntry{0x0D, 0xE0}));
  EXPECT_FALSE(KeypadKey('l').has_value());
  EXPECT_FALSE(KeypadKey('A').has_value());
}

}  // namespace
}  // namespace velmox::platform::pc_keys
