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
    {"ModifierOutOfRange", "\x1b[1;999A", {}},
    {"KeyReportModifierOutOfRange", "\x1b[97;999u", {}},
    // Menu, no key at all, and the keypad's = sign, which types its text.
    {"KeyReportOfNoPcKey", "\x1b[57363u\x1b[0u\x1b[57415;129;61u", {{'=', 0x00}}},
    {"KeyReportTooManyFields", "\x1b[97;1;97;1u", {}},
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
    // kitty's keyboard protocol beyond the table's rows: Alt with keypad
    // digits enters the code when Alt is let go (the release is reported),
    // modulo 256; a key repeated is pressed again; a released one gives
    // nothing; text typed in another layout is its character at the key's
    // place, and Ctrl with a key is the key the layout labels so.
    {"KittyAltKeypadCode",
     "\x1b[57443u\x1b[57405;131u\x1b[57405;131:3u\x1b[57404;131u\x1b[57404;131:3u"
     "\x1b[57443;3:3u",
     {{'A', 0x00}}},
    {"KittyAltKeypadCodeModulo256",
     "\x1b[57443u\x1b[57401;3u\x1b[57402;3u\x1b[57403;3u\x1b[57443;3:3u",
     {{0xEA, 0x00}}},  // 234: 2, 3, 4
    {"KittyAltKeypadEndedByAnotherKey", "\x1b[57401;131u\x1b[97;3u\x1b[57443;3:3u", {Ext(0x1E)}},
    {"KittyRepeat", "\x1b[97;;97u\x1b[97;1:2;97u\x1b[97;1:3u", {{'a', 0x1E}, {'a', 0x1E}}},
    {"KittyLegacyFormRelease", "\x1b[1;1:3A\x1b[1;5:2A\x1b[5;1:3~", {Grey(0x8D)}},
    {"KittyModifierKeysAlone", "\x1b[57441u\x1b[57441;2:3u\x1b[57360;129u\x1b[57358u", {}},
    {"KittyOtherLayoutText", "\x1b[246::59;;246u", {{0x94, 0x27}}},
    {"KittyOtherLayoutCtrl", "\x1b[122::121;5u", {{0x1A, 0x2C}}},
    {"KittyComposedText", "\x1b[0;;233u\xc3\xa9", {{0x82, 0x00}, {0x82, 0x00}}},
    {"KittyCapsLockText", "\x1b[97;65;65u", {{'A', 0x1E}}},
    // xterm's formatOtherKeys form.
    {"OtherKeysCsiU", "\x1b[49;5u\x1b[9;3u", {Ext(0xA5)}},
    {"OtherKeysCtrlEnter", "\x1b[27;5;13~", {{0x0A, 0x1C}}},
};

using key_conformance::Row;

// What a row holds with its key, and the xterm modifier parameter of it
// (1 plus Shift 1, Alt 2, Ctrl 4).
struct HeldKeys {
  bool shift;
  bool ctrl;
  bool alt;
  bool num_lock;
  int modifier;
};
HeldKeys HeldOf(const Row& row) {
  HeldKeys held{};
  held.shift = (row.held & key_conformance::kShift) != 0;
  held.ctrl = (row.held & key_conformance::kCtrl) != 0;
  held.alt = (row.held & key_conformance::kAlt) != 0;
  held.num_lock = (row.held & key_conformance::kNumLock) != 0;
  held.modifier = 1 + (held.shift ? 1 : 0) + (held.alt ? 2 : 0) + (held.ctrl ? 4 : 0);
  return held;
}

// The function and editing keys that send CSI number ~, with their numbers.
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

// The bytes xterm sends for a row's key on a US layout (the keypad in its
// application mode); none for the rows no terminal can tell apart. The
// modifier parameter is 1 plus Shift 1, Alt 2, Ctrl 4.
std::string TerminalBytes(const Row& row) {
  const auto [shift, ctrl, alt, num_lock, modifier] = HeldOf(row);
  // CSI, then `number` with the modifier parameter when there is one, then `final_byte`.
  const auto csi = [m = modifier](int number, char final_byte) {
    std::string bytes = "\x1b[";
    if (number != 1 || m != 1) bytes += std::to_string(number);
    if (m != 1) bytes += ';' + std::to_string(m);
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

// The keypad's keys in kitty's numbers (KP_0 from 57399, in the order of
// kitty's table of functional keys), with Num Lock and without it (KP_INSERT
// and the other cursor names; KP_BEGIN is sent as CSI 57427 ~).
struct KittyKeypadKey {
  std::string_view name;
  int with_num_lock;
  int without;
  char text;  // what it types with Num Lock (the signs, whatever Num Lock says)
};
constexpr std::array<KittyKeypadKey, 16> kKittyKeypad = {{
    {"Numpad0", 57399, 57425, '0'},
    {"Numpad1", 57400, 57424, '1'},
    {"Numpad2", 57401, 57420, '2'},
    {"Numpad3", 57402, 57422, '3'},
    {"Numpad4", 57403, 57417, '4'},
    {"Numpad5", 57404, 57427, '5'},
    {"Numpad6", 57405, 57418, '6'},
    {"Numpad7", 57406, 57423, '7'},
    {"Numpad8", 57407, 57419, '8'},
    {"Numpad9", 57408, 57421, '9'},
    {"NumpadDecimal", 57409, 57426, '.'},
    {"NumpadDivide", 57410, 57410, '/'},
    {"NumpadMultiply", 57411, 57411, '*'},
    {"NumpadSubtract", 57412, 57412, '-'},
    {"NumpadAdd", 57413, 57413, '+'},
    {"NumpadEnter", 57414, 57414, 0},
}};

// The bytes kitty's keyboard protocol sends for a row's key with every
// enhancement (flags 31) on a US layout: the press, then the release.
// Modifiers are 1 plus Shift 1, Alt 2, Ctrl 4, Num Lock 128; a key that types
// text without Ctrl or Alt reports it as the third field (the shifted key
// after a colon when Shift is held), with the modifiers field empty when
// there are none; the functional keys keep their numbers and final bytes.
std::string KittyBytes(const Row& row) {
  const auto [shift, ctrl, alt, num_lock, xterm_modifier] = HeldOf(row);
  const int modifier = xterm_modifier + (num_lock ? 128 : 0);
  const std::string mods = std::to_string(modifier);
  // CSI number ; modifiers final, and its release (modifiers:3).
  const auto event = [&](const std::string& number, char final_byte, const std::string& text) {
    std::string bytes = "\x1b[";
    bytes.append(number);
    if (!text.empty()) {
      bytes.append(";").append(modifier == 1 ? "" : mods).append(";").append(text);
    } else if (modifier != 1 || number == "1") {
      bytes.append(";").append(mods);
    }
    bytes += final_byte;
    bytes.append("\x1b[").append(number).append(";").append(mods).append(":3");
    bytes += final_byte;
    return bytes;
  };
  const std::string_view key = row.key;
  if (const auto us = key_conformance::UsCharacters(key); !us.empty()) {
    const int plain = static_cast<unsigned char>(us[0]);
    const int shifted = static_cast<unsigned char>(us[1]);
    std::string number = std::to_string(plain);
    if (shift) number.append(":").append(std::to_string(shifted));
    const bool text = !ctrl && !alt;
    return event(number, 'u', text ? std::to_string(shift ? shifted : plain) : "");
  }
  constexpr std::array<std::pair<std::string_view, int>, 6> kCodes = {{
      {"Escape", 27},
      {"Enter", 13},
      {"Tab", 9},
      {"Backspace", 127},
      {"PrintScreen", 57361},
      {"Pause", 57362},
  }};
  for (const auto& [name, number] : kCodes) {
    if (name == key) return event(std::to_string(number), 'u', "");
  }
  for (const KittyKeypadKey& pad : kKittyKeypad) {
    if (pad.name != key) continue;
    // X11 and kitty turn Num Lock around with Shift before naming the key.
    const bool numbers = num_lock != shift;
    const int number = numbers ? pad.with_num_lock : pad.without;
    if (number == 57427) return event("57427", '~', "");
    const bool text = pad.text != 0 && !ctrl && !alt && (numbers || pad.with_num_lock > 57409);
    return event(std::to_string(number), 'u', text ? std::to_string(pad.text) : "");
  }
  for (const auto& [name, number] : kTildeKeys) {
    if (name == key) return event(std::to_string(number), '~', "");
  }
  constexpr std::array<std::pair<std::string_view, char>, 10> kLetterKeys = {{
      {"ArrowUp", 'A'},
      {"ArrowDown", 'B'},
      {"ArrowRight", 'C'},
      {"ArrowLeft", 'D'},
      {"Home", 'H'},
      {"End", 'F'},
      {"F1", 'P'},
      {"F2", 'Q'},
      {"F3", 'R'},
      {"F4", 'S'},
  }};
  for (const auto& [name, final_byte] : kLetterKeys) {
    if (name == key) return event("1", final_byte, "");
  }
  ADD_FAILURE() << "no kitty bytes for " << key_conformance::Describe(row);
  return {};
}

// The bytes xterm sends with modifyOtherKeys 2 (formatOtherKeys 0), where
// "all of the modifiers apply": a typing key, Esc, Backspace, Tab or Enter
// with any modifier as CSI 27 ; modifiers ; code ~, the code the character
// the key types unmodified, or shifted with Shift (shift-Tab is
// CSI 27 ; 2 ; 9 ~); every other key as without it.
std::string OtherKeysBytes(const Row& row) {
  const auto [shift, ctrl, alt, num_lock, modifier] = HeldOf(row);
  const std::string_view key = row.key;
  int code = -1;
  if (const auto us = key_conformance::UsCharacters(key); !us.empty()) {
    code = static_cast<unsigned char>(shift ? us[1] : us[0]);
  }
  constexpr std::array<std::pair<std::string_view, int>, 4> kCodes = {{
      {"Escape", 27},
      {"Enter", 13},
      {"Tab", 9},
      {"Backspace", 127},
  }};
  for (const auto& [name, number] : kCodes) {
    if (name == key) code = number;
  }
  const bool modified = ctrl || alt || shift;
  if (code < 0 || !modified) return TerminalBytes(row);
  std::string bytes = "\x1b[27;";
  bytes.append(std::to_string(modifier)).append(";").append(std::to_string(code)).append("~");
  return bytes;
}

// Each protocol's bytes for every row it can report give the PC's entry.
TEST(TerminalKeys, KeyReportsGiveWhatThePcKeyboardGives) {
  struct Protocol {
    const char* name;
    unsigned seen;
    std::string (*bytes)(const Row&);
  };
  const std::array<Protocol, 2> protocols = {{
      {"kitty", key_conformance::kKittyKeys, KittyBytes},
      {"modifyOtherKeys", key_conformance::kOtherKeys, OtherKeysBytes},
  }};
  for (const Protocol& protocol : protocols) {
    for (const Row& row : key_conformance::kRows) {
      if ((row.seen & protocol.seen) == 0) continue;
      SCOPED_TRACE(testing::Message() << protocol.name << ": " << key_conformance::Describe(row));
      std::vector<KeyEntry> expected;
      if (row.entry) expected.push_back(*row.entry);
      const std::string bytes = protocol.bytes(row);
      EXPECT_EQ(Decode(bytes, false), expected);
      EXPECT_EQ(Decode(bytes, true), expected);
    }
  }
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

// Print Screen held in kitty's keyboard protocol: its press (CSI 57361 u),
// repeats (event 2) and release (event 3). Only the press saves, each time
// the key goes down; Ctrl+PrtSc held repeats its key. The request is looked
// at after each report, as the machine does after each read.
TEST(TerminalKeys, PrintScreenHeldSavesOnceEachTimeItGoesDown) {
  struct Step {
    const char* report;
    bool saves;
    std::vector<KeyEntry> keys;
  };
  const std::vector<Step> steps = {
      {"\x1b[57361u", true, {}},
      {"\x1b[57361;1:2u", false, {}},
      {"\x1b[57361;1:2u", false, {}},
      {"\x1b[57361;1:3u", false, {}},
      {"\x1b[57361;1:1u", true, {}},
      {"\x1b[57361;2:2u", false, {}},
      {"\x1b[57361;5u", false, {Ext(0x72)}},
      {"\x1b[57361;5:2u", false, {Ext(0x72)}},
  };
  TerminalKeyDecoder decoder;
  Keyboard queue;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.report + 1);
    std::vector<KeyEntry> keys;
    decoder.Feed(Bytes(step.report), kStart, keys);
    EXPECT_EQ(keys, step.keys);
    decoder.PassRequests(queue);
    EXPECT_EQ(queue.TakeScreenSaveRequest(), step.saves);
  }
}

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
// be an answer and resumed 35 or 50 ms later (past the Esc timeout), or just
// within the longest pause inside an answer: none of their bytes is a key.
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
  const milliseconds longest_pause = TerminalKeyDecoder::kAnswerGap - milliseconds(1);
  for (const Answer& c : cases) {
    for (std::size_t cut = c.first_cut; cut < c.answer.size(); ++cut) {
      for (const auto gap : {milliseconds(35), milliseconds(50), longest_pause}) {
        SCOPED_TRACE(testing::Message()
                     << c.answer.substr(1) << " cut at " << cut << ", " << gap.count() << " ms");
        EXPECT_EQ(SplitAnswer(c.answer, cut, gap, false), only_x);
      }
    }
    // While answers are due, every cut is safe, even right after ESC, ESC [
    // and ESC _.
    for (std::size_t cut = 1; cut < c.answer.size(); ++cut) {
      for (const auto gap : {milliseconds(35), milliseconds(50), longest_pause}) {
        SCOPED_TRACE(testing::Message() << c.answer.substr(1) << " expected, cut at " << cut << ", "
                                        << gap.count() << " ms");
        EXPECT_EQ(SplitAnswer(c.answer, cut, gap, true), only_x);
      }
    }
  }
}

TEST(TerminalKeysAnswers, APersonsKeysStillCountWhileAnswersAreDue) {
  TerminalKeyDecoder decoder;
  decoder.ExpectAnswers();
  std::vector<KeyEntry> keys;
  // A lone Esc is the Esc key once an answer's pause is over; so is ESC [
  // alone (Alt+[).
  decoder.Feed(Bytes("\x1b"), kStart, keys);
  EXPECT_EQ(decoder.deadline(), kStart + TerminalKeyDecoder::kAnswerGap);
  decoder.Expire(kStart + milliseconds(99), keys);
  EXPECT_TRUE(keys.empty());
  decoder.Expire(kStart + milliseconds(100), keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{kEsc}));
  keys.clear();
  decoder.Feed(Bytes("\x1b["), kStart + milliseconds(200), keys);
  decoder.Expire(kStart + milliseconds(300), keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{kEsc, {'[', 0x1A}}));
  keys.clear();
  // Keys in one piece are keys.
  decoder.Feed(Bytes("\x1b[6;2~a"), kStart + milliseconds(400), keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{Grey(0x51), {'a', 0x1E}}));
  EXPECT_TRUE(decoder.expecting_answers());
  // The device attributes end the answers: a lone Esc and a stalled
  // sequence wait the Esc timeout again.
  keys.clear();
  decoder.Feed(Bytes("\x1b[?62;4c"), kStart + milliseconds(500), keys);
  EXPECT_FALSE(decoder.expecting_answers());
  decoder.Feed(Bytes("\x1b[1;5"), kStart + milliseconds(600), keys);
  EXPECT_EQ(decoder.deadline(), kStart + milliseconds(630));
  decoder.Expire(kStart + milliseconds(630), keys);
  decoder.Feed(Bytes("\x1b"), kStart + milliseconds(700), keys);
  EXPECT_EQ(decoder.deadline(), kStart + milliseconds(730));
  EXPECT_TRUE(keys.empty());
}

// A held answer that stops coming, and a person typing a key every `every`
// from `first` on: each key acts as it is read, none is taken as the
// answer's end.
TEST(TerminalKeysAnswers, APersonTypingThroughAHeldAnswerIsHeardAtOnce) {
  const std::vector<std::string> answers = {"\x1b_Gi=31;AAAA", "\x1b_G",      "\x1b[?62;",
                                            "\x1b[?62;4;22",   "\x1b[6;20;1", "\x1bP1$r"};
  for (const std::string& answer : answers) {
    for (const milliseconds every : {milliseconds(200), milliseconds(400)}) {
      for (const bool expecting : {false, true}) {
        SCOPED_TRACE(testing::Message() << answer.substr(1) << " every " << every.count() << " ms"
                                        << (expecting ? ", answers due" : ""));
        TerminalKeyDecoder decoder;
        if (expecting) decoder.ExpectAnswers();
        std::vector<KeyEntry> keys;
        decoder.Feed(Bytes(answer), kStart, keys);
        ASSERT_TRUE(decoder.deadline().has_value());
        EXPECT_LE(*decoder.deadline(), kStart + TerminalKeyDecoder::kAnswerGap);
        // The service loop does not always come round at the deadline.
        const std::string typed = "c~t\\";
        for (std::size_t i = 0; i < typed.size(); ++i) {
          const auto at = kStart + milliseconds(150) + every * static_cast<int>(i);
          decoder.Feed(Bytes(typed.substr(i, 1)), at, keys);
          ASSERT_EQ(keys.size(), i + 1) << "key " << i << " did not act at once";
          EXPECT_EQ(keys.back().character, static_cast<std::uint8_t>(typed[i]));
        }
      }
    }
  }
}

// An answer that keeps coming, a byte every 50 ms: it is dropped once it has
// been held for the bound, and so is the rest of its burst; after a pause
// the next byte is a key.
TEST(TerminalKeysAnswers, AnAnswerIsHeldNoLongerThanItsBound) {
  TerminalKeyDecoder decoder;
  std::vector<KeyEntry> keys;
  decoder.Feed(Bytes("\x1b[?62"), kStart, keys);
  auto at = kStart;
  while (at < kStart + milliseconds(800)) {
    at += milliseconds(50);
    if (const auto due = decoder.deadline()) {
      EXPECT_LE(*due, kStart + TerminalKeyDecoder::kAnswerBound);
      decoder.Expire(at, keys);
    }
    decoder.Feed(Bytes(";"), at, keys);
  }
  decoder.Feed(Bytes("4c"), at + milliseconds(50), keys);
  EXPECT_TRUE(keys.empty()) << "the answer's bytes became keys";
  EXPECT_FALSE(decoder.deadline().has_value());
  decoder.Feed(Bytes("4"), at + milliseconds(250), keys);
  EXPECT_EQ(keys, (std::vector<KeyEntry>{{'4', 0x05}}));
}

// A burst that never pauses is dropped for a bound of its own too: a key held
// down is heard again.
TEST(TerminalKeysAnswers, AnEndlessBurstIsDroppedForABoundedTime) {
  TerminalKeyDecoder decoder;
  std::vector<KeyEntry> keys;
  decoder.Feed(Bytes("\x1b_G"), kStart, keys);
  auto at = kStart;
  for (int i = 0; i < 100 && keys.empty(); ++i) {
    at += milliseconds(30);
    decoder.Feed(Bytes("a"), at, keys);
  }
  ASSERT_FALSE(keys.empty());
  EXPECT_LE(at, kStart + 2 * TerminalKeyDecoder::kAnswerBound + milliseconds(30));
  EXPECT_EQ(keys.back(), (KeyEntry{'a', 0x1E}));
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
