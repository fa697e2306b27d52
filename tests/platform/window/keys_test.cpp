#include "platform/window/keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace velmox::platform {

void PrintTo(const KeyEntry& entry, std::ostream* out) {
  *out << std::hex << "{" << int{entry.character} << "," << int{entry.scan} << "}";
}

namespace {

SDL_Event Key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, Uint8 repeat) {
  SDL_Event event{};
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event Down(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  return Key(SDL_KEYDOWN, scancode, sym, mod, 0);
}

SDL_Event Repeat(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  return Key(SDL_KEYDOWN, scancode, sym, mod, 1);
}

SDL_Event Up(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  return Key(SDL_KEYUP, scancode, sym, mod, 0);
}

SDL_Event Text(const char* utf8) {
  SDL_Event event{};
  event.text.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

// A press and release of one key, and the text the window system sends with
// the press (SDL sends none for control characters).
std::vector<SDL_Event> Press(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE,
                             const char* text = nullptr) {
  std::vector<SDL_Event> events = {Down(scancode, sym, mod)};
  if (text != nullptr) events.push_back(Text(text));
  events.push_back(Up(scancode, sym, mod));
  return events;
}

struct Case {
  std::string name;
  std::vector<SDL_Event> events;
  std::vector<KeyEntry> expected;
};

void ExpectEntries(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowKeys keys;
    std::vector<KeyEntry> got;
    for (const SDL_Event& event : c.events) {
      for (const KeyEntry& entry : keys.Translate(event)) got.push_back(entry);
    }
    EXPECT_EQ(got, c.expected);
  }
}

constexpr Uint16 kShift = KMOD_LSHIFT;
constexpr Uint16 kCtrl = KMOD_LCTRL;
constexpr Uint16 kAlt = KMOD_LALT;
constexpr Uint16 kNum = KMOD_NUM;

TEST(WindowKeys, CharactersComeFromTextAsCodePage437WithTheirKey) {
  ExpectEntries({
      {"a", Press(SDL_SCANCODE_A, 'a', KMOD_NONE, "a"), {{'a', 0x1E}}},
      {"Shift+a", Press(SDL_SCANCODE_A, 'a', kShift, "A"), {{'A', 0x1E}}},
      {"Shift+1", Press(SDL_SCANCODE_1, '1', kShift, "!"), {{'!', 0x02}}},
      {"space", Press(SDL_SCANCODE_SPACE, ' ', KMOD_NONE, " "), {{' ', 0x39}}},
      {"slash", Press(SDL_SCANCODE_SLASH, '/', KMOD_NONE, "/"), {{'/', 0x35}}},
      {"e acute on a layout with its own key",
       Press(SDL_SCANCODE_2, 0xE9, KMOD_NONE, "\xC3\xA9"),
       {{0x82, 0x03}}},
      {"e acute from an unknown key",
       Press(SDL_SCANCODE_UNKNOWN, 0, KMOD_NONE, "\xC3\xA9"),
       {{0x82, 0}}},
      {"text with no key, from an input method", {Text("\xC3\xBC")}, {{0x81, 0}}},
      {"several characters at once",
       {Text("a\xC3\xA9\xE2\x96\x88")},
       {{'a', 0}, {0x82, 0}, {0xDB, 0}}},
      {"a character code page 437 lacks is dropped", {Text("\xE2\x82\xAC")}, {}},
      {"a malformed byte is skipped", {Text("\xFFz")}, {{'z', 0}}},
      {"a dead key gives nothing until its text comes",
       {Down(SDL_SCANCODE_APOSTROPHE, 0), Up(SDL_SCANCODE_APOSTROPHE, 0)},
       {}},
  });
}

TEST(WindowKeys, ControlKeysComeFromKeyEventsOnce) {
  ExpectEntries({
      {"Enter", Press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, "\r"), {{0x0D, 0x1C}}},
      {"Esc", Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, "\x1B"), {{0x1B, 0x01}}},
      {"Backspace", Press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, "\b"), {{0x08, 0x0E}}},
      {"Tab", Press(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, "\t"), {{0x09, 0x0F}}},
      {"Shift+Tab", Press(SDL_SCANCODE_TAB, SDLK_TAB, kShift), {{0, 0x0F}}},
      {"Ctrl+Enter", Press(SDL_SCANCODE_RETURN, SDLK_RETURN, kCtrl), {{0x0A, 0x1C}}},
      {"Ctrl+Backspace", Press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, kCtrl), {{0x7F, 0x0E}}},
      {"Ctrl+A", Press(SDL_SCANCODE_A, 'a', kCtrl), {{0x01, 0x1E}}},
      {"Ctrl+C with text sent anyway", Press(SDL_SCANCODE_C, 'c', kCtrl, "c"), {{0x03, 0x2E}}},
      {"Ctrl+Z", Press(SDL_SCANCODE_Z, 'z', kCtrl), {{0x1A, 0x2C}}},
      {"Ctrl+Shift+A", Press(SDL_SCANCODE_A, 'a', kCtrl | kShift), {{0x01, 0x1E}}},
      {"Ctrl+2", Press(SDL_SCANCODE_2, '2', kCtrl), {{0, 0x03}}},
      {"Ctrl+6", Press(SDL_SCANCODE_6, '6', kCtrl), {{0x1E, 0x07}}},
      {"Ctrl+[", Press(SDL_SCANCODE_LEFTBRACKET, '[', kCtrl), {{0x1B, 0x1A}}},
      {"Ctrl+3 gives nothing", Press(SDL_SCANCODE_3, '3', kCtrl), {}},
      {"Ctrl+Pause is Ctrl+Break", Press(SDL_SCANCODE_PAUSE, SDLK_PAUSE, kCtrl), {{0, 0}}},
      {"Pause alone", Press(SDL_SCANCODE_PAUSE, SDLK_PAUSE), {}},
      {"Ctrl+PrtSc", Press(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, kCtrl), {{0, 0x72}}},
      {"Ctrl follows the label: A on an AZERTY layout",
       Press(SDL_SCANCODE_Q, 'a', kCtrl),
       {{0x01, 0x1E}}},
      {"Ctrl with a non-Latin layout falls back to the key's place",
       Press(SDL_SCANCODE_C, 0x0441, kCtrl),
       {{0x03, 0x2E}}},
      {"Ctrl+Alt+A counts as Alt+A", Press(SDL_SCANCODE_A, 'a', kCtrl | kAlt), {{0, 0x1E}}},
  });
}

TEST(WindowKeys, ExtendedKeysGiveCharacterZeroAndTheirScan) {
  ExpectEntries({
      {"F1", Press(SDL_SCANCODE_F1, SDLK_F1), {{0, 0x3B}}},
      {"F10", Press(SDL_SCANCODE_F10, SDLK_F10), {{0, 0x44}}},
      {"F11", Press(SDL_SCANCODE_F11, SDLK_F11), {{0, 0x85}}},
      {"F12", Press(SDL_SCANCODE_F12, SDLK_F12), {{0, 0x86}}},
      {"Shift+F1", Press(SDL_SCANCODE_F1, SDLK_F1, kShift), {{0, 0x54}}},
      {"Shift+F10", Press(SDL_SCANCODE_F10, SDLK_F10, kShift), {{0, 0x5D}}},
      {"Ctrl+F1", Press(SDL_SCANCODE_F1, SDLK_F1, kCtrl), {{0, 0x5E}}},
      {"Ctrl+F10", Press(SDL_SCANCODE_F10, SDLK_F10, kCtrl), {{0, 0x67}}},
      {"Alt+F1", Press(SDL_SCANCODE_F1, SDLK_F1, kAlt), {{0, 0x68}}},
      {"Alt+F10", Press(SDL_SCANCODE_F10, SDLK_F10, kAlt), {{0, 0x71}}},
      {"Shift+F11", Press(SDL_SCANCODE_F11, SDLK_F11, kShift), {{0, 0x87}}},
      {"Shift+F12", Press(SDL_SCANCODE_F12, SDLK_F12, kShift), {{0, 0x88}}},
      {"Ctrl+F11", Press(SDL_SCANCODE_F11, SDLK_F11, kCtrl), {{0, 0x89}}},
      {"Ctrl+F12", Press(SDL_SCANCODE_F12, SDLK_F12, kCtrl), {{0, 0x8A}}},
      {"Alt+F11", Press(SDL_SCANCODE_F11, SDLK_F11, kAlt), {{0, 0x8B}}},
      {"Alt+F12", Press(SDL_SCANCODE_F12, SDLK_F12, kAlt), {{0, 0x8C}}},
      {"Alt+Q", Press(SDL_SCANCODE_Q, 'q', kAlt, "q"), {{0, 0x10}}},
      {"Alt+P", Press(SDL_SCANCODE_P, 'p', kAlt, "p"), {{0, 0x19}}},
      {"Alt+A", Press(SDL_SCANCODE_A, 'a', kAlt, "a"), {{0, 0x1E}}},
      {"Alt+L", Press(SDL_SCANCODE_L, 'l', kAlt), {{0, 0x26}}},
      {"Alt+Z", Press(SDL_SCANCODE_Z, 'z', kAlt), {{0, 0x2C}}},
      {"Alt+M", Press(SDL_SCANCODE_M, 'm', kAlt), {{0, 0x32}}},
      {"Alt+1", Press(SDL_SCANCODE_1, '1', kAlt), {{0, 0x78}}},
      {"Alt+9", Press(SDL_SCANCODE_9, '9', kAlt), {{0, 0x80}}},
      {"Alt+0", Press(SDL_SCANCODE_0, '0', kAlt), {{0, 0x81}}},
      {"Alt+-", Press(SDL_SCANCODE_MINUS, '-', kAlt), {{0, 0x82}}},
      {"Alt+=", Press(SDL_SCANCODE_EQUALS, '=', kAlt), {{0, 0x83}}},
      {"Alt+;", Press(SDL_SCANCODE_SEMICOLON, ';', kAlt), {{0, 0x27}}},
      {"Alt+Backspace", Press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, kAlt), {{0, 0x0E}}},
      {"Alt+Esc", Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, kAlt), {{0, 0x01}}},
      {"Alt+Space", Press(SDL_SCANCODE_SPACE, ' ', kAlt, " "), {{' ', 0x39}}},
      {"Right Alt is Alt", Press(SDL_SCANCODE_X, 'x', KMOD_RALT, "x"), {{0, 0x2D}}},
  });
}

TEST(WindowKeys, GreyKeysComeWithE0AndKeypadKeysWithZeroOrDigits) {
  ExpectEntries({
      {"grey Up", Press(SDL_SCANCODE_UP, SDLK_UP), {{0xE0, 0x48}}},
      {"grey Home", Press(SDL_SCANCODE_HOME, SDLK_HOME), {{0xE0, 0x47}}},
      {"grey PgUp", Press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), {{0xE0, 0x49}}},
      {"grey Left", Press(SDL_SCANCODE_LEFT, SDLK_LEFT), {{0xE0, 0x4B}}},
      {"grey Right", Press(SDL_SCANCODE_RIGHT, SDLK_RIGHT), {{0xE0, 0x4D}}},
      {"grey End", Press(SDL_SCANCODE_END, SDLK_END), {{0xE0, 0x4F}}},
      {"grey Down", Press(SDL_SCANCODE_DOWN, SDLK_DOWN), {{0xE0, 0x50}}},
      {"grey PgDn", Press(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), {{0xE0, 0x51}}},
      {"grey Ins", Press(SDL_SCANCODE_INSERT, SDLK_INSERT), {{0xE0, 0x52}}},
      {"grey Del", Press(SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, "\x7F"), {{0xE0, 0x53}}},
      {"Shift+grey Del", Press(SDL_SCANCODE_DELETE, SDLK_DELETE, kShift), {{0xE0, 0x53}}},
      {"Ctrl+grey Left", Press(SDL_SCANCODE_LEFT, SDLK_LEFT, kCtrl), {{0xE0, 0x73}}},
      {"Ctrl+grey Right", Press(SDL_SCANCODE_RIGHT, SDLK_RIGHT, kCtrl), {{0xE0, 0x74}}},
      {"Ctrl+grey Up", Press(SDL_SCANCODE_UP, SDLK_UP, kCtrl), {{0xE0, 0x8D}}},
      {"Ctrl+grey PgUp", Press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, kCtrl), {{0xE0, 0x84}}},
      {"Alt+grey Up", Press(SDL_SCANCODE_UP, SDLK_UP, kAlt), {{0, 0x98}}},
      {"Alt+grey Del", Press(SDL_SCANCODE_DELETE, SDLK_DELETE, kAlt), {{0, 0xA3}}},
      {"keypad Up", Press(SDL_SCANCODE_KP_8, SDLK_KP_8), {{0, 0x48}}},
      {"keypad Home", Press(SDL_SCANCODE_KP_7, SDLK_KP_7), {{0, 0x47}}},
      {"keypad PgUp", Press(SDL_SCANCODE_KP_9, SDLK_KP_9), {{0, 0x49}}},
      {"keypad Left", Press(SDL_SCANCODE_KP_4, SDLK_KP_4), {{0, 0x4B}}},
      {"keypad Right", Press(SDL_SCANCODE_KP_6, SDLK_KP_6), {{0, 0x4D}}},
      {"keypad End", Press(SDL_SCANCODE_KP_1, SDLK_KP_1), {{0, 0x4F}}},
      {"keypad Down", Press(SDL_SCANCODE_KP_2, SDLK_KP_2), {{0, 0x50}}},
      {"keypad PgDn", Press(SDL_SCANCODE_KP_3, SDLK_KP_3), {{0, 0x51}}},
      {"keypad Ins", Press(SDL_SCANCODE_KP_0, SDLK_KP_0), {{0, 0x52}}},
      {"keypad Del", Press(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD), {{0, 0x53}}},
      {"keypad 5", Press(SDL_SCANCODE_KP_5, SDLK_KP_5), {{0, 0x4C}}},
      {"keypad 8 with NumLock", Press(SDL_SCANCODE_KP_8, SDLK_KP_8, kNum, "8"), {{'8', 0x48}}},
      {"keypad . with NumLock",
       Press(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, kNum, "."),
       {{'.', 0x53}}},
      {"Shift+keypad 8 without NumLock",
       Press(SDL_SCANCODE_KP_8, SDLK_KP_8, kShift, "8"),
       {{'8', 0x48}}},
      {"Shift+keypad 8 with NumLock",
       Press(SDL_SCANCODE_KP_8, SDLK_KP_8, kShift | kNum),
       {{0, 0x48}}},
      {"Ctrl+keypad Left", Press(SDL_SCANCODE_KP_4, SDLK_KP_4, kCtrl), {{0, 0x73}}},
      {"Ctrl+keypad Right", Press(SDL_SCANCODE_KP_6, SDLK_KP_6, kCtrl), {{0, 0x74}}},
      {"Ctrl+keypad End", Press(SDL_SCANCODE_KP_1, SDLK_KP_1, kCtrl), {{0, 0x75}}},
      {"Ctrl+keypad PgDn", Press(SDL_SCANCODE_KP_3, SDLK_KP_3, kCtrl), {{0, 0x76}}},
      {"Ctrl+keypad Home", Press(SDL_SCANCODE_KP_7, SDLK_KP_7, kCtrl), {{0, 0x77}}},
      {"Ctrl+keypad PgUp", Press(SDL_SCANCODE_KP_9, SDLK_KP_9, kCtrl), {{0, 0x84}}},
      {"Ctrl+keypad Up", Press(SDL_SCANCODE_KP_8, SDLK_KP_8, kCtrl), {{0, 0x8D}}},
      {"keypad Enter",
       Press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, "\r"),
       {{0x0D, 0xE0}}},
      {"keypad /", Press(SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, kNum, "/"), {{'/', 0xE0}}},
      {"keypad *",
       Press(SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, KMOD_NONE, "*"),
       {{'*', 0x37}}},
      {"keypad -", Press(SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, KMOD_NONE, "-"), {{'-', 0x4A}}},
      {"keypad +", Press(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NONE, "+"), {{'+', 0x4E}}},
  });
}

TEST(WindowKeys, ModifiersAndTheFullScreenToggleGiveNoKey) {
  const std::vector<SDL_Event> alt_enter = {Down(SDL_SCANCODE_LALT, SDLK_LALT, kAlt),
                                            Down(SDL_SCANCODE_RETURN, SDLK_RETURN, kAlt),
                                            Text("\r"),
                                            Repeat(SDL_SCANCODE_RETURN, SDLK_RETURN, kAlt),
                                            Up(SDL_SCANCODE_RETURN, SDLK_RETURN, kAlt),
                                            Up(SDL_SCANCODE_LALT, SDLK_LALT)};
  ExpectEntries({
      {"Alt+Enter", alt_enter, {}},
      {"Shift, Ctrl, Alt, NumLock, Windows key",
       {Down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), Up(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT),
        Down(SDL_SCANCODE_RCTRL, SDLK_RCTRL), Up(SDL_SCANCODE_RCTRL, SDLK_RCTRL),
        Down(SDL_SCANCODE_LALT, SDLK_LALT), Up(SDL_SCANCODE_LALT, SDLK_LALT),
        Down(SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR), Down(SDL_SCANCODE_LGUI, SDLK_LGUI)},
       {}},
      {"a key the PC has not", Press(SDL_SCANCODE_AUDIONEXT, SDLK_AUDIONEXT), {}},
  });

  for (const Uint16 mod : {kAlt, Uint16{KMOD_RALT}, Uint16{kAlt | kShift}}) {
    EXPECT_TRUE(IsFullScreenToggle(Down(SDL_SCANCODE_RETURN, SDLK_RETURN, mod))) << mod;
    EXPECT_TRUE(IsFullScreenToggle(Down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, mod))) << mod;
  }
  EXPECT_FALSE(IsFullScreenToggle(Down(SDL_SCANCODE_RETURN, SDLK_RETURN)));
  EXPECT_FALSE(IsFullScreenToggle(Up(SDL_SCANCODE_RETURN, SDLK_RETURN, kAlt)));
  EXPECT_FALSE(IsFullScreenToggle(Down(SDL_SCANCODE_X, 'x', kAlt)));
}

TEST(WindowKeys, KeyRepeatIsPassedOn) {
  ExpectEntries({
      {"F1 held",
       {Down(SDL_SCANCODE_F1, SDLK_F1), Repeat(SDL_SCANCODE_F1, SDLK_F1),
        Repeat(SDL_SCANCODE_F1, SDLK_F1), Up(SDL_SCANCODE_F1, SDLK_F1)},
       {{0, 0x3B}, {0, 0x3B}, {0, 0x3B}}},
      {"x held",
       {Down(SDL_SCANCODE_X, 'x'), Text("x"), Repeat(SDL_SCANCODE_X, 'x'), Text("x"),
        Up(SDL_SCANCODE_X, 'x')},
       {{'x', 0x2D}, {'x', 0x2D}}},
      {"Alt+x held, with text",
       {Down(SDL_SCANCODE_X, 'x', kAlt), Text("x"), Repeat(SDL_SCANCODE_X, 'x', kAlt), Text("x")},
       {{0, 0x2D}, {0, 0x2D}}},
  });
}

TEST(WindowKeys, TextAfterADeliveredKeyIsDroppedUntilItIsReleased) {
  ExpectEntries({
      {"text after Alt+x belongs to it, text after its release does not",
       {Down(SDL_SCANCODE_X, 'x', kAlt), Text("x"), Up(SDL_SCANCODE_X, 'x', kAlt), Text("y")},
       {{0, 0x2D}, {'y', 0}}},
      {"a typing key between keeps its own scan",
       {Down(SDL_SCANCODE_F1, SDLK_F1), Down(SDL_SCANCODE_B, 'b'), Text("b"),
        Up(SDL_SCANCODE_F1, SDLK_F1), Up(SDL_SCANCODE_B, 'b')},
       {{0, 0x3B}, {'b', 0x30}}},
      {"a modifier pressed between does not end the drop",
       {Down(SDL_SCANCODE_A, 'a', kCtrl), Down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, kCtrl), Text("a")},
       {{0x01, 0x1E}}},
  });
}

TEST(WindowKeys, AltWithKeypadDigitsEntersACodeOnRelease) {
  const auto alt_code = [](const std::vector<SDL_Scancode>& digits) {
    std::vector<SDL_Event> events = {Down(SDL_SCANCODE_LALT, SDLK_LALT, kAlt)};
    for (const SDL_Scancode digit : digits) {
      events.push_back(Down(digit, SDLK_UNKNOWN, kAlt));
      events.push_back(Up(digit, SDLK_UNKNOWN, kAlt));
    }
    events.push_back(Up(SDL_SCANCODE_LALT, SDLK_LALT));
    return events;
  };
  ExpectEntries({
      {"Alt+1,3,0",
       alt_code({SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_0}),
       {{130, 0}}},
      {"Alt+3,2,1 wraps to 65",
       alt_code({SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_1}),
       {{65, 0}}},
      {"Alt+0 enters code 0", alt_code({SDL_SCANCODE_KP_0}), {{0, 0}}},
      {"Alt alone enters nothing", alt_code({}), {}},
      {"another key ends the entry",
       {Down(SDL_SCANCODE_LALT, SDLK_LALT, kAlt), Down(SDL_SCANCODE_KP_6, SDLK_KP_6, kAlt),
        Down(SDL_SCANCODE_F1, SDLK_F1, kAlt), Up(SDL_SCANCODE_LALT, SDLK_LALT)},
       {{0, 0x68}}},
  });
}

}  // namespace
}  // namespace velmox::platform
