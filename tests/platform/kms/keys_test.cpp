/*
 * Checks how ConsoleKeys turns the byte stream of a Linux console keyboard into PC key entries,
 * console switch requests and screen save requests. The tests spell keys by name, turn the names
 * into press and release bytes through kCodes, and pass them to a decoder with Feed, which gathers
 * what that one call produced. The decoder keeps its state between calls, so a case that must
 * start with no key held builds a new ConsoleKeys. Screen save requests take another path: they
 * wait in the decoder until PassRequests hands them to a Keyboard.
 */
#include "platform/kms/keys.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pc/key_conformance.h"

namespace velmox::platform {

namespace {

using key_conformance::Row;

// The kernel's key codes (linux/input-event-codes.h), written out by the
// place's DOM name.
constexpr auto kCodes = std::to_array<std::pair<std::string_view, unsigned>>({
    {"Escape", 1},
    {"Digit1", 2},
    {"Digit2", 3},
    {"Digit3", 4},
    {"Digit4", 5},
    {"Digit5", 6},
    {"Digit6", 7},
    {"Digit7", 8},
    {"Digit8", 9},
    {"Digit9", 10},
    {"Digit0", 11},
    {"Minus", 12},
    {"Equal", 13},
    {"Backspace", 14},
    {"Tab", 15},
    {"KeyQ", 16},
    {"KeyW", 17},
    {"KeyE", 18},
    {"KeyR", 19},
    {"KeyT", 20},
    {"KeyY", 21},
    {"KeyU", 22},
    {"KeyI", 23},
    {"KeyO", 24},
    {"KeyP", 25},
    {"BracketLeft", 26},
    {"BracketRight", 27},
    {"Enter", 28},
    {"ControlLeft", 29},
    {"KeyA", 30},
    {"KeyS", 31},
    {"KeyD", 32},
    {"KeyF", 33},
    {"KeyG", 34},
    {"KeyH", 35},
    {"KeyJ", 36},
    {"KeyK", 37},
    {"KeyL", 38},
    {"Semicolon", 39},
    {"Quote", 40},
    {"Backquote", 41},
    {"ShiftLeft", 42},
    {"Backslash", 43},
    {"KeyZ", 44},
    {"KeyX", 45},
    {"KeyC", 46},
    {"KeyV", 47},
    {"KeyB", 48},
    {"KeyN", 49},
    {"KeyM", 50},
    {"Comma", 51},
    {"Period", 52},
    {"Slash", 53},
    {"ShiftRight", 54},
    {"NumpadMultiply", 55},
    {"AltLeft", 56},
    {"Space", 57},
    {"CapsLock", 58},
    {"F1", 59},
    {"F2", 60},
    {"F3", 61},
    {"F4", 62},
    {"F5", 63},
    {"F6", 64},
    {"F7", 65},
    {"F8", 66},
    {"F9", 67},
    {"F10", 68},
    {"NumLock", 69},
    {"ScrollLock", 70},
    {"Numpad7", 71},
    {"Numpad8", 72},
    {"Numpad9", 73},
    {"NumpadSubtract", 74},
    {"Numpad4", 75},
    {"Numpad5", 76},
    {"Numpad6", 77},
    {"NumpadAdd", 78},
    {"Numpad1", 79},
    {"Numpad2", 80},
    {"Numpad3", 81},
    {"Numpad0", 82},
    {"NumpadDecimal", 83},
    {"IntlBackslash", 86},
    {"F11", 87},
    {"F12", 88},
    {"NumpadEnter", 96},
    {"ControlRight", 97},
    {"NumpadDivide", 98},
    {"PrintScreen", 99},
    {"AltRight", 100},
    {"Home", 102},
    {"ArrowUp", 103},
    {"PageUp", 104},
    {"ArrowLeft", 105},
    {"ArrowRight", 106},
    {"End", 107},
    {"ArrowDown", 108},
    {"PageDown", 109},
    {"Insert", 110},
    {"Delete", 111},
    {"Pause", 119},
    {"MetaLeft", 125},
    {"ContextMenu", 127},
    {"IntlRo", 89},
});

// Searches the table from the front. A name that is not in it fails the running test but does not
// stop it: the 0 returned then goes into the stream as 0x00, the byte that opens a three-byte
// code, so later mismatches in the same test may only follow from this one.
unsigned CodeOf(std::string_view place) {
  for (const auto& [name, code] : kCodes) {
    if (name == place) return code;
  }
  ADD_FAILURE() << "no key code for " << place;
  return 0;
}

// The top bit tells a release from a press and leaves seven bits for the code: KeyA, 30, is 0x1E
// going down and 0x9E coming up. The largest code in the table is 127, so each one fits in a
// single byte.
constexpr std::uint8_t kReleased = 0x80;

std::uint8_t Pressed(std::string_view place) { return static_cast<std::uint8_t>(CodeOf(place)); }
std::uint8_t LetGo(std::string_view place) {
  return static_cast<std::uint8_t>(CodeOf(place) | kReleased);
}

// What one call of Feed gave. Both members start empty, so an entry or a switch from an earlier
// call can't be mistaken for a new one.
struct Decoded {
  std::vector<KeyEntry> entries;
  std::optional<int> switch_to;
};

// Takes the decoder by reference: held keys, Num Lock and a half-received code carry over to the
// next call, though the results do not.
Decoded Feed(ConsoleKeys& keys, const std::vector<std::uint8_t>& bytes) {
  Decoded decoded;
  keys.Feed(bytes, decoded.entries, decoded.switch_to);
  return decoded;
}

// A row's key pressed and let go with its shift keys held, and Num Lock
// switched on first where the row holds it.
std::vector<std::uint8_t> BytesOf(const Row& row) {
  std::vector<std::uint8_t> bytes;
  // Num Lock is a toggle, so it is pressed and let go and stays on, while the shift keys below
  // have to stay down to count.
  if ((row.held & key_conformance::kNumLock) != 0) {
    bytes.push_back(Pressed("NumLock"));
    bytes.push_back(LetGo("NumLock"));
  }
  if ((row.held & key_conformance::kCtrl) != 0) bytes.push_back(Pressed("ControlLeft"));
  if ((row.held & key_conformance::kShift) != 0) bytes.push_back(Pressed("ShiftLeft"));
  if ((row.held & key_conformance::kAlt) != 0) bytes.push_back(Pressed("AltLeft"));
  // The shift keys come before this press, as the decoder goes by what is held when the key
  // arrives. They are never let go here. A row with Shift and KeyA gives 0x2A, 0x1E, 0x9E.
  bytes.push_back(Pressed(row.key));
  bytes.push_back(LetGo(row.key));
  return bytes;
}

// Runs the shared conformance rows through the decoder, leaving out those not marked for the
// console.
TEST(ConsoleKeys, GiveWhatThePcKeyboardGives) {
  for (const Row& row : key_conformance::kRows) {
    if ((row.seen & key_conformance::kConsole) == 0) continue;
    SCOPED_TRACE(key_conformance::Describe(row));
    // New for each row, because BytesOf leaves shift keys down and Num Lock on.
    ConsoleKeys keys;
    const Decoded decoded = Feed(keys, BytesOf(row));
    std::vector<KeyEntry> expected;
    // A row without an entry expects an empty list, so keys that must give nothing are checked
    // too.
    if (row.entry) expected.push_back(*row.entry);
    EXPECT_EQ(decoded.entries, expected);
    EXPECT_FALSE(decoded.switch_to);
  }
}

struct Case {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::vector<KeyEntry> entries;
  std::optional<int> switch_to;
  bool num_lock = false;  // as found on the console
};

// Each case is a whole stream for a new decoder. With Alt held, keypad 6 and 5 build up 6 * 10 + 5
// = 65, which comes as one entry with 0 as its second number, and the digits give no entries of
// their own.
TEST(ConsoleKeys, DecodeTheConsolesCodes) {
  // In the three-byte case, 0x01 and 0x0C taken singly would be presses of Escape and Minus. The
  // lone 'q' expected shows that they were consumed as part of the longer code and that the
  // decoder is in step again afterwards.
  const std::vector<Case> cases = {
      {"a key repeated by the console gives an entry each time",
       {Pressed("KeyA"), Pressed("KeyA"), LetGo("KeyA")},
       {{'a', 0x1E}, {'a', 0x1E}},
       std::nullopt,
       false},
      {"Alt with keypad digits enters the code when Alt is let go",
       {Pressed("AltLeft"), Pressed("Numpad6"), LetGo("Numpad6"), Pressed("Numpad5"),
        LetGo("Numpad5"), LetGo("AltLeft")},
       {{65, 0}},
       std::nullopt,
       false},
      {"the right Alt is Alt, and ends a code as well",
       {Pressed("AltRight"), Pressed("Numpad1"), LetGo("Numpad1"), LetGo("AltRight")},
       {{1, 0}},
       std::nullopt,
       false},
      {"Shift let go is no longer held",
       {Pressed("ShiftRight"), LetGo("ShiftRight"), Pressed("KeyB"), LetGo("KeyB")},
       {{'b', 0x30}},
       std::nullopt,
       false},
      {"Num Lock as found on the console",
       {Pressed("Numpad5"), LetGo("Numpad5")},
       {{'5', 0x4C}},
       std::nullopt,
       true},
      {"Ctrl+Alt+F2 asks for console 2 and gives no key",
       {Pressed("ControlLeft"), Pressed("AltLeft"), Pressed("F2"), LetGo("F2")},
       {},
       2,
       false},
      {"Ctrl+Alt+F12 with the right-hand keys asks for console 12",
       {Pressed("ControlRight"), Pressed("AltRight"), Pressed("F12")},
       {},
       12,
       false},
      {"Alt+F2 alone is the PC's key",
       {Pressed("AltLeft"), Pressed("F2"), LetGo("F2")},
       {{0, 0x69}},
       std::nullopt,
       false},
      {"a code of 128 or more comes in three bytes, and is no PC key",
       {0x00, 0x01, 0x0C, 0x80, 0x01, 0x0C, Pressed("KeyQ")},
       {{'q', 0x10}},
       std::nullopt,
       false},
      {"the three bytes may come apart", {0x00, 0x01}, {}, std::nullopt, false},
      {"keys the PC does not have give nothing",
       {Pressed("MetaLeft"), LetGo("MetaLeft"), Pressed("ContextMenu"), Pressed("IntlRo")},
       {},
       std::nullopt,
       false},
      {"Caps Lock and Scroll Lock give nothing",
       {Pressed("CapsLock"), LetGo("CapsLock"), Pressed("ScrollLock")},
       {},
       std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the state before the first byte, so keypad 5 can give '5' with no Num Lock press in the
    // stream.
    ConsoleKeys keys(c.num_lock);
    const Decoded decoded = Feed(keys, c.bytes);
    EXPECT_EQ(decoded.entries, c.entries);
    EXPECT_EQ(decoded.switch_to, c.switch_to);
  }
}

TEST(ConsoleKeys, PrintScreenAloneAsksToSaveTheScreenAndGivesNoKey) {
  struct PrintCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // Whether a request must reach the queue; with Ctrl held, the key gives an entry instead.
    bool saves;
    std::vector<KeyEntry> entries;
  };
  const std::vector<PrintCase> cases = {
      {"alone",
       {Pressed("PrintScreen"), LetGo("PrintScreen"), Pressed("KeyA")},
       true,
       {{'a', 0x1E}}},
      {"with Shift",
       {Pressed("ShiftLeft"), Pressed("PrintScreen"), LetGo("PrintScreen"), LetGo("ShiftLeft")},
       true,
       {}},
      {"with Ctrl: the PC's key",
       {Pressed("ControlRight"), Pressed("PrintScreen"), LetGo("PrintScreen")},
       false,
       {{0, 0x72}}},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleKeys keys;
    Keyboard queue;
    // Feed has to come before PassRequests: the request arises while the bytes are decoded and is
    // only then there to hand over.
    EXPECT_EQ(Feed(keys, c.bytes).entries, c.entries);
    keys.PassRequests(queue);
    EXPECT_EQ(queue.TakeScreenSaveRequest(), c.saves);
    // Once passed on, the request is gone.
    keys.PassRequests(queue);
    // Holds only if the decoder dropped the request when passing it on and the queue dropped it
    // when it was taken.
    EXPECT_FALSE(queue.TakeScreenSaveRequest());
  }
}

// Print Screen held: the console repeats its press with no release between,
// and only the first saves; let go and pressed again, it saves again. The
// request is looked at after each byte.
TEST(ConsoleKeys, PrintScreenHeldSavesOnceEachTimeItGoesDown) {
  const std::vector<std::pair<std::uint8_t, bool>> steps = {
      {Pressed("PrintScreen"), true},
      {Pressed("PrintScreen"), false},
      {Pressed("PrintScreen"), false},
      {LetGo("PrintScreen"), false},
      {Pressed("PrintScreen"), true},
      {Pressed("ShiftLeft"), false},
      {LetGo("ShiftLeft"), false},
      // Another key pressed between: Print Screen is pressed anew.
      {Pressed("PrintScreen"), true},
  };
  // One decoder and one queue serve all the steps, since a press counts as a repeat only in the
  // light of the bytes before it. A new decoder for each step would see every press as the first.
  ConsoleKeys keys;
  Keyboard queue;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_TRUE(Feed(keys, {steps[i].first}).entries.empty()) << i;
    keys.PassRequests(queue);
    EXPECT_EQ(queue.TakeScreenSaveRequest(), steps[i].second) << i;
  }
  // A key held and repeated gives its entry each time, as the PC's does.
  ConsoleKeys held;
  EXPECT_EQ(Feed(held, {Pressed("KeyA"), Pressed("KeyA"), LetGo("KeyA")}).entries,
            (std::vector<KeyEntry>{{'a', 0x1E}, {'a', 0x1E}}));
}

// Each byte comes in a call of its own, so the decoder must remember how far into the code it is.
// If it forgot, the 0x0C would be a press of Minus and give an entry; the 'w' at the end shows
// that exactly three bytes were taken.
TEST(ConsoleKeys, AThreeByteCodeMayArriveInPieces) {
  ConsoleKeys keys;
  EXPECT_TRUE(Feed(keys, {0x00}).entries.empty());
  EXPECT_TRUE(Feed(keys, {0x01}).entries.empty());
  EXPECT_TRUE(Feed(keys, {0x0C}).entries.empty());
  EXPECT_EQ(Feed(keys, {Pressed("KeyW")}).entries, (std::vector<KeyEntry>{{'w', 0x11}}));
}

TEST(ConsoleKeys, ResetLetsEveryKeyGoButKeepsNumLock) {
  ConsoleKeys keys;
  // Shift and Ctrl are left down on purpose, and the result is dropped, as only the state left
  // behind matters.
  Feed(keys, {Pressed("NumLock"), LetGo("NumLock"), Pressed("ShiftLeft"), Pressed("ControlLeft")});
  keys.Reset();
  EXPECT_TRUE(keys.num_lock());
  // Shows both halves at once: the digit needs Num Lock still on, and a Shift or Ctrl still held
  // would change what keypad 8 gives.
  EXPECT_EQ(Feed(keys, {Pressed("Numpad8")}).entries, (std::vector<KeyEntry>{{'8', 0x48}}));
}

}  // namespace

}  // namespace velmox::platform
