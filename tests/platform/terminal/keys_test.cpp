#include "platform/terminal/keys.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/key_conformance.h"

namespace velmox::platform {
namespace {

using Clock = TerminalKeyDecoder::Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart{std::chrono::seconds(1000)};

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// All of `bytes` read at one moment, then enough time for anything held back
// to be released: whole, or one byte per read.
std::vector<KeyEntry> Decode(const std::string& bytes, bool one_at_a_time) {
  TerminalKeyDecoder decoder;
  std::vector<KeyEntry> keys;
  if (one_at_a_time) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      decoder.Feed(Bytes(bytes.substr(i, 1)), kStart, keys);
  } else {
    decoder.Feed(Bytes(bytes), kStart, keys);
  }
  decoder.Expire(kStart + std::chrono::seconds(1), keys);
  EXPECT_FALSE(decoder.deadline().has_value()) << "nothing may stay held back";
  return keys;
}

constexpr KeyEntry kEsc{0x1B, 0x01};
constexpr KeyEntry Grey(std::uint8_t scan) { return {0xE0, scan}; }
constexpr KeyEntry Ext(std::uint8_t scan) { return {0x00, scan}; }

struct Case {
  const char* name;
  std::string bytes;
  std::vector<KeyEntry> keys;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Case> kCases = {
    // Ordinary keys: the character with the scan code of the key that types it.
    {"LowerLetter", "a", {{'a', 0x1E}}},
    {"UpperLetter", "Q", {{'Q', 0x10}}},
    {"Digit", "1", {{'1', 0x02}}},
    {"ShiftedDigit", "(", {{'(', 0x0A}}},
    {"Space", " ", {{' ', 0x39}}},
    {"Tilde", "~", {{'~', 0x29}}},
    {"Slash", "/", {{'/', 0x35}}},
    {"Word", "Hi!", {{'H', 0x23}, {'i', 0x17}, {'!', 0x02}}},
    {"EnterAsCarriageReturn", "\r", {{0x0D, 0x1C}}},
    {"EnterAsLineFeed", "\n", {{0x0D, 0x1C}}},
    {"Tab", "\t", {{0x09, 0x0F}}},
    {"BackspaceAsDelete", "\x7f", {{0x08, 0x0E}}},
    {"BackspaceAsControlH", "\b", {{0x08, 0x0E}}},
    {"CtrlA", "\x01", {{0x01, 0x1E}}},
    {"CtrlC", "\x03", {{0x03, 0x2E}}},
    {"CtrlZ", "\x1a", {{0x1A, 0x2C}}},
    {"CtrlBackslash", "\x1c", {{0x1C, 0x2B}}},
    {"CtrlCloseBracket", "\x1d", {{0x1D, 0x1B}}},
    {"CtrlCaret", "\x1e", {{0x1E, 0x07}}},
    {"CtrlUnderscore", "\x1f", {{0x1F, 0x0C}}},
    {"CtrlSpaceIsCtrl2", std::string(1, '\0'), {{0x00, 0x03}}},
    // Esc, and Alt as an ESC in front of the key.
    {"LoneEsc", "\x1b", {kEsc}},
    {"AltLetter",
     "\x1b"
     "a",
     {Ext(0x1E)}},
    {"AltShiftLetter", "\x1bZ", {Ext(0x2C)}},
    {"AltM", "\x1bm", {Ext(0x32)}},
    {"AltDigits",
     "\x1b"
     "1\x1b"
     "9\x1b"
     "0",
     {Ext(0x78), Ext(0x80), Ext(0x81)}},
    {"AltMinusEquals", "\x1b-\x1b=", {Ext(0x82), Ext(0x83)}},
    {"EscThenPunctuation", "\x1b.", {kEsc, {'.', 0x34}}},
    {"EscThenEnter", "\x1b\r", {kEsc, {0x0D, 0x1C}}},
    {"AltEscIsEscTwice", "\x1b\x1b", {kEsc, kEsc}},
    {"EscThreeTimes", "\x1b\x1b\x1b", {kEsc, kEsc, kEsc}},
    {"EscThenAltLetter",
     "\x1b\x1b"
     "a",
     {kEsc, Ext(0x1E)}},
    {"AltOpenBracketAlone", "\x1b[", {kEsc, {'[', 0x1A}}},
    {"AltShiftOAlone", "\x1bO", {Ext(0x18)}},
    {"AltShiftPAlone", "\x1bP", {Ext(0x19)}},
    {"AltOpenBracketThenControl", "\x1b[\r", {kEsc, {'[', 0x1A}, {0x0D, 0x1C}}},
    // Cursor and editing keys: the grey keys, character E0h.
    {"Up", "\x1b[A", {Grey(0x48)}},
    {"Down", "\x1b[B", {Grey(0x50)}},
    {"Right", "\x1b[C", {Grey(0x4D)}},
    {"Left", "\x1b[D", {Grey(0x4B)}},
    {"Home", "\x1b[H", {Grey(0x47)}},
    {"End", "\x1b[F", {Grey(0x4F)}},
    {"UpApplicationMode", "\x1bOA", {Grey(0x48)}},
    {"HomeApplicationMode", "\x1bOH", {Grey(0x47)}},
    {"EndApplicationMode", "\x1bOF", {Grey(0x4F)}},
    {"Insert", "\x1b[2~", {Grey(0x52)}},
    {"Delete", "\x1b[3~", {Grey(0x53)}},
    {"PageUp", "\x1b[5~", {Grey(0x49)}},
    {"PageDown", "\x1b[6~", {Grey(0x51)}},
    {"HomeLinuxConsole", "\x1b[1~", {Grey(0x47)}},
    {"EndLinuxConsole", "\x1b[4~", {Grey(0x4F)}},
    {"HomeRxvt", "\x1b[7~", {Grey(0x47)}},
    {"EndRxvt", "\x1b[8~", {Grey(0x4F)}},
    // Function keys.
    {"F1ToF4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Ext(0x3B), Ext(0x3C), Ext(0x3D), Ext(0x3E)}},
    {"F5ToF10",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {Ext(0x3F), Ext(0x40), Ext(0x41), Ext(0x42), Ext(0x43), Ext(0x44)}},
    {"F11F12", "\x1b[23~\x1b[24~", {Ext(0x85), Ext(0x86)}},
    {"F1ToF4Vt220",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~",
     {Ext(0x3B), Ext(0x3C), Ext(0x3D), Ext(0x3E)}},
    {"LinuxConsoleF1ToF5",
     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {Ext(0x3B), Ext(0x3C), Ext(0x3D), Ext(0x3E), Ext(0x3F)}},
    {"LinuxConsoleUnknownLetter", "\x1b[[Zx", {{'x', 0x2D}}},
    {"ShiftTab", "\x1b[Z", {Ext(0x0F)}},
    {"CtrlShiftTab", "\x1b[1;6Z", {Ext(0x94)}},
    // xterm modifier parameters: Shift 2, Alt 3, Shift+Alt 4, Ctrl 5,
    // Ctrl+Shift 6, Ctrl+Alt 7, all 8. Alt wins, then Ctrl; Shift leaves
    // the grey keys plain.
    {"UpWithEachModifier",
     "\x1b[1;2A\x1b[1;3A\x1b[1;4A\x1b[1;5A\x1b[1;6A\x1b[1;7A\x1b[1;8A",
     {Grey(0x48), Ext(0x98), Ext(0x98), Grey(0x8D), Grey(0x8D), Ext(0x98), Ext(0x98)}},
    {"CtrlCursorBlock",
     "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~\x1b[1;5B",
     {Grey(0x73), Grey(0x74), Grey(0x77), Grey(0x75), Grey(0x84), Grey(0x76), Grey(0x91)}},
    {"CtrlInsertDelete", "\x1b[2;5~\x1b[3;5~", {Grey(0x92), Grey(0x93)}},
    {"AltCursorBlock",
     "\x1b[1;3H\x1b[1;3D\x1b[1;3C\x1b[1;3F\x1b[5;3~\x1b[3;3~",
     {Ext(0x97), Ext(0x9B), Ext(0x9D), Ext(0x9F), Ext(0x99), Ext(0xA3)}},
    {"ShiftCursorIsPlain", "\x1b[1;2D\x1b[5;2~", {Grey(0x4B), Grey(0x49)}},
    {"OldStyleModifier", "\x1b[5A", {Grey(0x8D)}},
    {"ModifiedF1", "\x1b[1;2P\x1b[1;5P\x1b[1;3P", {Ext(0x54), Ext(0x5E), Ext(0x68)}},
    {"ModifiedF1ApplicationMode", "\x1bO2P\x1bO5Q", {Ext(0x54), Ext(0x5F)}},
    {"ModifiedF5F10", "\x1b[15;2~\x1b[21;5~\x1b[21;3~", {Ext(0x58), Ext(0x67), Ext(0x71)}},
    {"ModifiedF11F12",
     "\x1b[23;2~\x1b[24;2~\x1b[23;5~\x1b[24;5~\x1b[23;3~\x1b[24;3~",
     {Ext(0x87), Ext(0x88), Ext(0x89), Ext(0x8A), Ext(0x8B), Ext(0x8C)}},
    {"MetaCountsAsAlt", "\x1b[1;9A", {Ext(0x98)}},
    // rxvt: modifiers in the final byte, lower-case arrows, ESC before a sequence.
    {"RxvtCtrlInsert", "\x1b[2^", {Grey(0x92)}},
    {"RxvtShiftHome", "\x1b[7$", {Grey(0x47)}},
    {"DollarAfterTwoNumbersIsNoFinal", "\x1b[1;2$~", {}},
    {"RxvtCtrlShiftDelete", "\x1b[3@", {Grey(0x93)}},
    {"RxvtCtrlF1", "\x1b[11^", {Ext(0x5E)}},
    {"RxvtShiftF3AndF10", "\x1b[25~\x1b[34~", {Ext(0x56), Ext(0x5D)}},
    {"RxvtShiftArrow", "\x1b[a", {Grey(0x48)}},
    {"RxvtCtrlArrow", "\x1bOd", {Grey(0x73)}},
    {"RxvtAltArrow", "\x1b\x1b[A", {Ext(0x98)}},
    {"RxvtAltF1", "\x1b\x1bOP", {Ext(0x68)}},
    // The keypad in application mode, read with Num Lock on.
    {"KeypadEnter", "\x1bOM", {{0x0D, 0xE0}}},
    {"KeypadDigitsAndSigns",
     "\x1bOp\x1bOy\x1bOj\x1bOo",
     {{'0', 0x52}, {'9', 0x49}, {'*', 0x37}, {'/', 0xE0}}},
    // Keypad 5 with Num Lock off: xterm, xterm's application cursor mode,
    // the Linux console.
    {"KeypadFive", "\x1b[E\x1bOE\x1b[G", {Ext(0x4C), Ext(0x4C), Ext(0x4C)}},
    {"CtrlKeypadFive", "\x1b[1;5E", {Ext(0x8F)}},
    // UTF-8: the code page 437 code, scan code 0, or nothing.
    {"AccentedLetter", "\xc3\xa9", {{0x82, 0}}},
    {"House", "\xe2\x8c\x82", {{0x7F, 0}}},
    {"LightShade", "\xe2\x96\x91", {{0xB0, 0}}},
    {"SharpS", "\xc3\x9f", {{0xE1, 0}}},
    {"NoBreakSpace", "\xc2\xa0", {{0xFF, 0}}},
    {"SmileyGlyph", "\xe2\x98\xba", {{0x01, 0}}},
    {"EuroHasNoCode", "\xe2\x82\xac", {}},
    {"EmojiHasNoCode", "\xf0\x9f\x98\x80", {}},
    {"MixedText",
     "a\xc3\xbc"
     "b",
     {{'a', 0x1E}, {0x81, 0}, {'b', 0x30}}},
    // Broken UTF-8 is dropped whole; the byte that broke it still counts.
    {"TruncatedTwoByte",
     "\xc3"
     "a",
     {{'a', 0x1E}}},
    {"TruncatedThreeByte",
     "\xe2\x8c"
     "b",
     {{'b', 0x30}}},
    {"TruncatedBeforeEsc", "\xe2\x1b[A", {Grey(0x48)}},
    {"StrayContinuation", "\xa9\xa9", {}},
    {"OverlongSlash", "\xc0\xaf", {}},
    {"OverlongThreeByte", "\xe0\x80\xaf", {}},
    {"Surrogate", "\xed\xa0\x80", {}},
    {"BeyondUnicode", "\xf4\x90\x80\x80", {}},
    {"InvalidLeadByte", "\xff\xfe", {}},
    {"TruncatedAtEnd", "\xe2\x96", {}},
    // Sequences that are not keys, or broken ones: dropped whole.
    {"UnknownNumber", "\x1b[99~", {}},
    {"BracketedPasteMarkers", "\x1b[200~hi\x1b[201~", {{'h', 0x23}, {'i', 0x17}}},
    {"FocusEvents", "\x1b[I\x1b[O", {}},
    {"SgrMouse", "\x1b[<0;10;5M\x1b[<0;10;5m", {}},
    {"X10Mouse", "\x1b[M !!\x1b[M#\x7f\xff", {}},
    {"UrxvtMouse", "\x1b[32;10;5M", {}},
    {"DeviceAttributesReply", "\x1b[?1;2c", {}},
    // Answers that come as strings, late: dropped to their end, whatever is in them.
    {"KittyGraphicsReply", "\x1b_Gi=31;OK\x1b\\x", {{'x', 0x2D}}},
    {"DcsReplyEndedByBel", "\x1bP1$r0m\x07x", {{'x', 0x2D}}},
    {"StringCutByASequence", "\x1b_Gi=31\x1b[A", {Grey(0x48)}},
    {"ModifyOtherKeys", "\x1b[27;5;13~", {}},
    {"ModifierOutOfRange", "\x1b[1;99A", {}},
    {"ControlByteInside",
     "\x1b[1\x01"
     "A",
     {}},
    {"NonAsciiInside", "\x1b[1\xc3\xa9~", {}},
    {"IntermediateBeforeFinal", "\x1b[1 A", {}},
    {"OverLong", "\x1b[" + std::string(40, '1') + "A", {}},
    {"UnfinishedThenNewSequence", "\x1b[1;5\x1b[B", {Grey(0x50)}},
    {"UnfinishedAtEnd", "\x1b[1;5", {}},
    {"SequenceThenKey", "\x1b[Ax", {Grey(0x48), {'x', 0x2D}}},
    {"UnknownSs3", "\x1bOz", {}},
};

using key_conformance::Row;

// The bytes xterm sends for a row's key on a US layout (the keypad in its
// application mode); none for the rows no terminal can tell apart. The
// modifier parameter is 1 plus Shift 1, Alt 2, Ctrl 4.
std::string TerminalBytes(const Row& row) {
  const bool shift = (row.held & key_conformance::kShift) != 0;
  const bool ctrl = (row.held & key_conformance::kCtrl) != 0;
  const bool alt = (row.held & key_conformance::kAlt) != 0;
  const int modifier = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
  // CSI, then `number` with the modifier parameter when there is one, then `final_byte`.
  const auto csi = [modifier](int number, char final_byte) {
    std::string bytes = "\x1b[";
    if (number != 1 || modifier != 1) bytes += std::to_string(number);
    if (modifier != 1) bytes += ';' + std::to_string(modifier);
    bytes += final_byte;
    return bytes;
  };
  const std::string_view key = row.key;
  if (const auto us = key_conformance::UsCharacters(key); !us.empty()) {
    const char plain = us[0];
    const char shifted = us[1];
    if (alt) return std::string("\x1b") + plain;
    if (!ctrl) return std::string(1, shift ? shifted : plain);
    if (plain >= 'a' && plain <= 'z') return std::string(1, static_cast<char>(plain & 0x1F));
    if (plain == '[' || plain == '\\' || plain == ']') return std::string(1, plain & 0x1F);
    return std::string(1, static_cast<char>(shifted & 0x1F));  // @ ^ _
  }
  if (key == "Escape") return "\x1b";
  if (key == "Backspace") return "\x7f";
  if (key == "Tab") return shift ? "\x1b[Z" : "\t";
  if (key == "Enter") return "\r";
  constexpr std::string_view kFirstFour = "PQRS";
  if (key.size() == 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '4') {
    const char final_byte = kFirstFour[static_cast<std::size_t>(key[1] - '1')];
    return modifier == 1 ? std::string("\x1bO") + final_byte : csi(1, final_byte);
  }
  constexpr std::array<std::pair<std::string_view, int>, 12> kTildeKeys = {{
      {"F5", 15},
      {"F6", 17},
      {"F7", 18},
      {"F8", 19},
      {"F9", 20},
      {"F10", 21},
      {"F11", 23},
      {"F12", 24},
      {"Insert", 2},
      {"Delete", 3},
      {"PageUp", 5},
      {"PageDown", 6},
  }};
  for (const auto& [name, number] : kTildeKeys) {
    if (name == key) return csi(number, '~');
  }
  constexpr std::array<std::pair<std::string_view, char>, 7> kLetterKeys = {{
      {"ArrowUp", 'A'},
      {"ArrowDown", 'B'},
      {"ArrowRight", 'C'},
      {"ArrowLeft", 'D'},
      {"Home", 'H'},
      {"End", 'F'},
      {"Numpad5", 'E'},
  }};
  const bool num_lock = (row.held & key_conformance::kNumLock) != 0;
  for (const auto& [name, final_byte] : kLetterKeys) {
    if (name == key && !num_lock) return csi(1, final_byte);
  }
  constexpr std::array<std::pair<std::string_view, char>, 16> kKeypad = {{
      {"Numpad0", 'p'},
      {"Numpad1", 'q'},
      {"Numpad2", 'r'},
      {"Numpad3", 's'},
      {"Numpad4", 't'},
      {"Numpad5", 'u'},
      {"Numpad6", 'v'},
      {"Numpad7", 'w'},
      {"Numpad8", 'x'},
      {"Numpad9", 'y'},
      {"NumpadDecimal", 'n'},
      {"NumpadDivide", 'o'},
      {"NumpadMultiply", 'j'},
      {"NumpadSubtract", 'm'},
      {"NumpadAdd", 'k'},
      {"NumpadEnter", 'M'},
  }};
  for (const auto& [name, final_byte] : kKeypad) {
    if (name == key && modifier == 1) return std::string("\x1bO") + final_byte;
  }
  ADD_FAILURE() << "no bytes for " << key_conformance::Describe(row);
  return {};
}

TEST(TerminalKeys, GiveWhatThePcKeyboardGives) {
  for (const Row& row : key_conformance::kRows) {
    if ((row.seen & key_conformance::kTerminal) == 0) continue;
    SCOPED_TRACE(key_conformance::Describe(row));
    std::vector<KeyEntry> expected;
    if (row.entry) expected.push_back(*row.entry);
    const std::string bytes = TerminalBytes(row);
    EXPECT_EQ(Decode(bytes, false), expected);
    EXPECT_EQ(Decode(bytes, true), expected);
  }
}

class TerminalKeysTable : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalKeysTable, DecodesWholeAndOneByteAtATime) {
  const Case& c = GetParam();
  EXPECT_EQ(Decode(c.bytes, false), c.keys) << "read whole";
  EXPECT_EQ(Decode(c.bytes, true), c.keys) << "read one byte at a time";
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalKeysTable, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(TerminalKeysTiming, LoneEscIsReleasedOnlyWhenItsTimeIsOver) {
  TerminalKeyDecoder decoder;
  std::vector<KeyEntry> keys;
  EXPECT_FALSE(decoder.deadline().has_value());
  decoder.Feed(Bytes("\x1b"), kStart, keys);
  ASSERT_EQ(decoder.deadline(), kStart + TerminalKeyDecoder::kEscapeTimeout);
  decoder.Expire(kStart + milliseconds(29), keys);
  EXPECT_TRUE(keys.empty()) << "still waiting for the rest of a sequence";
  decoder.Expire(kStart + milliseconds(30), keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{kEsc}));
  EXPECT_FALSE(decoder.deadline().has_value());
}

TEST(TerminalKeysTiming, ALetterInTimeMakesAltButALateOneIsItsOwnKey) {
  TerminalKeyDecoder decoder;
  std::vector<KeyEntry> keys;
  decoder.Feed(Bytes("\x1b"), kStart, keys);
  decoder.Feed(Bytes("x"), kStart + milliseconds(10), keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{Ext(0x2D)}));
  keys.clear();
  // Expire is not called in between: the late byte releases the Esc itself.
  decoder.Feed(Bytes("\x1b"), kStart + milliseconds(100), keys);
  decoder.Feed(Bytes("x"), kStart + milliseconds(140), keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{kEsc, {'x', 0x2D}}));
}

TEST(TerminalKeysTiming, TheDeadlineFollowsTheLastByteOfASequence) {
  TerminalKeyDecoder decoder;
  std::vector<KeyEntry> keys;
  decoder.Feed(Bytes("\x1b["), kStart, keys);
  decoder.Feed(Bytes("1;"), kStart + milliseconds(20), keys);
  EXPECT_EQ(decoder.deadline(), kStart + milliseconds(50));
  decoder.Feed(Bytes("5A"), kStart + milliseconds(45), keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{Grey(0x8D)}));
  EXPECT_FALSE(decoder.deadline().has_value());
}

TEST(TerminalKeysTiming, AStalledSequenceIsDroppedAndTheNextKeyIsItself) {
  TerminalKeyDecoder decoder;
  std::vector<KeyEntry> keys;
  decoder.Feed(Bytes("\x1b[1;5"), kStart, keys);
  decoder.Expire(kStart + milliseconds(30), keys);
  EXPECT_TRUE(keys.empty());
  decoder.Feed(Bytes("A"), kStart + milliseconds(31), keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{{'A', 0x1E}}));
}

// An answer cut in two at `cut`, the rest `gap` after the first part, with
// the decoder's deadline kept in between as the service loop keeps it; then
// a key. What came of it all.
std::vector<KeyEntry> SplitAnswer(const std::string& answer, std::size_t cut, milliseconds gap,
                                  bool expecting) {
  TerminalKeyDecoder decoder;
  if (expecting) decoder.ExpectAnswers();
  std::vector<KeyEntry> keys;
  decoder.Feed(Bytes(answer.substr(0, cut)), kStart, keys);
  const auto rest = kStart + gap;
  for (auto due = decoder.deadline(); due && *due <= rest; due = decoder.deadline()) {
    decoder.Expire(*due, keys);
  }
  decoder.Feed(Bytes(answer.substr(cut)), rest, keys);
  decoder.Feed(Bytes("x"), rest, keys);
  decoder.Expire(rest + std::chrono::seconds(2), keys);
  return keys;
}

// Late answers to the display's questions, cut anywhere after what can only
// be an answer and resumed 35 or 50 ms later (past the Esc timeout), or up to
// near the answer timeout: none of their bytes is a key.
TEST(TerminalKeysAnswers, ALateAnswerInPiecesIsNoKey) {
  struct Answer {
    std::string answer;
    std::size_t first_cut;  // the first cut after which the bytes can only be an answer
  };
  const std::vector<Answer> cases = {
      {"\x1b[?62;4;22c", 3},
      {"\x1b[?63;1;2;4;6;9;15;16;17;18;21;22;28;29c", 3},  // longer than any key
      {"\x1b[?1;0;256S", 3},
      {"\x1b[?2;0;1600;1200S", 3},
      {"\x1b[6;20;10t", 6},    // "6;2" may still be Shift+Page Down
      {"\x1b[4;480;800t", 6},  // "4;4" may still be Shift+Alt+End
      {"\x1b[6;8;10t", 6},
      {"\x1b_Gi=31;OK\x1b\\", 3},
      {"\x1b_Gi=32;ENOENT:no\x1b\\", 3},
  };
  const std::vector<KeyEntry> only_x = {{'x', 0x2D}};
  for (const Answer& c : cases) {
    for (std::size_t cut = c.first_cut; cut < c.answer.size(); ++cut) {
      for (const auto gap : {milliseconds(35), milliseconds(50), milliseconds(990)}) {
        SCOPED_TRACE(testing::Message()
                     << c.answer.substr(1) << " cut at " << cut << ", " << gap.count() << " ms");
        EXPECT_EQ(SplitAnswer(c.answer, cut, gap, false), only_x);
      }
    }
    // While answers are due, every cut past the introducer is safe.
    for (std::size_t cut = 3; cut < c.answer.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << c.answer.substr(1) << " expected, cut at " << cut);
      EXPECT_EQ(SplitAnswer(c.answer, cut, milliseconds(50), true), only_x);
    }
  }
}

TEST(TerminalKeysAnswers, APersonsKeysStillCountWhileAnswersAreDue) {
  TerminalKeyDecoder decoder;
  decoder.ExpectAnswers();
  std::vector<KeyEntry> keys;
  // A lone Esc is the Esc key after its 30 ms; so is ESC [ alone (Alt+[).
  decoder.Feed(Bytes("\x1b"), kStart, keys);
  EXPECT_EQ(decoder.deadline(), kStart + TerminalKeyDecoder::kEscapeTimeout);
  decoder.Expire(kStart + milliseconds(30), keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{kEsc}));
  keys.clear();
  decoder.Feed(Bytes("\x1b["), kStart + milliseconds(100), keys);
  decoder.Expire(kStart + milliseconds(130), keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{kEsc, {'[', 0x1A}}));
  keys.clear();
  // Keys in one piece are keys.
  decoder.Feed(Bytes("\x1b[6;2~a"), kStart + milliseconds(200), keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{Grey(0x51), {'a', 0x1E}}));
  EXPECT_TRUE(decoder.expecting_answers());
  // The device attributes end the answers: a stalled sequence is dropped
  // after the Esc timeout again.
  keys.clear();
  decoder.Feed(Bytes("\x1b[?62;4c"), kStart + milliseconds(300), keys);
  EXPECT_FALSE(decoder.expecting_answers());
  decoder.Feed(Bytes("\x1b[1;5"), kStart + milliseconds(400), keys);
  EXPECT_EQ(decoder.deadline(), kStart + milliseconds(430));
  EXPECT_TRUE(keys.empty());
}

TEST(TerminalKeysAnswers, AnAnswerThatNeverEndsIsDroppedAfterItsTimeout) {
  TerminalKeyDecoder decoder;
  std::vector<KeyEntry> keys;
  decoder.Feed(Bytes("\x1b[?62;"), kStart, keys);
  EXPECT_EQ(decoder.deadline(), kStart + TerminalKeyDecoder::kAnswerTimeout);
  decoder.Expire(kStart + TerminalKeyDecoder::kAnswerTimeout, keys);
  EXPECT_FALSE(decoder.deadline().has_value());
  decoder.Feed(Bytes("4"), kStart + TerminalKeyDecoder::kAnswerTimeout, keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{{'4', 0x05}}));
}

TEST(TerminalKeysGarbage, BytesInsideASequenceNeverBecomeKeys) {
  // Anything but ESC and a final byte, after two parameters, up to and past
  // the length cap, then a final byte no key has: nothing but the key after
  // it. (After a lone number, '$' ends an rxvt Shift+key.)
  std::mt19937 random(20240501);
  std::vector<std::uint8_t> inner;
  for (int b = 0; b < 256; ++b) {
    if (b != 0x1B && (b < 0x40 || b > 0x7E)) inner.push_back(static_cast<std::uint8_t>(b));
  }
  std::uniform_int_distribution<std::size_t> pick(0, inner.size() - 1);
  std::uniform_int_distribution<int> length(0, 80);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = "\x1b[1;";
    const int n = length(random);
    for (int i = 0; i < n; ++i) bytes += static_cast<char>(inner[pick(random)]);
    bytes += "`x";
    SCOPED_TRACE(round);
    ASSERT_EQ(Decode(bytes, false), (std::vector<KeyEntry>{{'x', 0x2D}}));
  }
}

TEST(TerminalKeysGarbage, RandomBytesDecodeTheSameSplitOrWholeAndLeaveNothingBehind) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  // Half the bytes from the ones that make sequences, so that they are hit often.
  const std::string interesting = "\x1b[O;0123456789~ABCDHFPQRSZMabcd$^@<?";
  std::uniform_int_distribution<std::size_t> pick(0, interesting.size() - 1);
  for (int round = 0; round < 500; ++round) {
    std::string bytes;
    for (int i = 0; i < 64; ++i) {
      bytes +=
          (byte(random) & 1) != 0 ? static_cast<char>(byte(random)) : interesting[pick(random)];
    }
    SCOPED_TRACE(round);
    const auto whole = Decode(bytes + "\x1b[Aa", false);
    ASSERT_EQ(whole, Decode(bytes + "\x1b[Aa", true));
    // Whatever came before, a complete key after it still decodes.
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole.back(), (KeyEntry{'a', 0x1E}));
  }
}

}  // namespace
}  // namespace velmox::platform
