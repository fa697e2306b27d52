/*
 * Feeds hand-made SDL key and text events through WindowKeys::Translate and compares the entries
 * that come out with the character and scan code pairs a PC keyboard gives. Small builders make
 * the events, ExpectEntries runs tables of named cases, and one test takes its rows from the
 * shared key conformance table instead. A WindowKeys object carries state from one event to the
 * next, so the order of events within a case matters and separate cases get separate objects.
 * Requests that are no keys, full screen and screen save, take a second path: PassRequests hands
 * them to a Keyboard, from which the test takes them.
 */
#include "platform/window/keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/key_conformance.h"

namespace velmox::platform {

namespace {

// The event starts zeroed and only its key member is filled, with the pressed or released state
// derived from the type so that the two cannot disagree.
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

// SDL reports a held key as further SDL_KEYDOWN events with the repeat field set, so a repeat
// differs from a first press in that field alone.
SDL_Event Repeat(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  return Key(SDL_KEYDOWN, scancode, sym, mod, 1);
}

SDL_Event Up(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  return Key(SDL_KEYUP, scancode, sym, mod, 0);
}

SDL_Event Text(const char* utf8) {
  SDL_Event event{};
  event.text.type = SDL_TEXTINPUT;
  // Copying at most one byte less than the array holds leaves the last byte of the zeroed event as
  // the terminator. Longer text would be cut there, perhaps inside a UTF-8 sequence, so keep test
  // strings short.
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

// A press and release of one key, and the text the window system sends with
// the press (SDL sends none for control characters).
std::vector<SDL_Event> Press(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE,
                             const char* text = nullptr) {
  // The text goes between press and release, since Translate ties a text to the key that went down
  // before it.
  std::vector<SDL_Event> events = {Down(scancode, sym, mod)};
  if (text != nullptr) events.push_back(Text(text));
  events.push_back(Up(scancode, sym, mod));
  return events;
}

struct Case {
  std::string name;
  std::vector<SDL_Event> events;
  // Each entry is a character code and then a scan code, so {0x03, 0x2E} is Ctrl+C from the C key.
  // The list covers the whole run of events, in order; an empty list means that nothing may come
  // out.
  std::vector<KeyEntry> expected;
};

void ExpectEntries(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One translator serves all events of a case, so that it can pair text with its key, and a new
    // one for each case keeps a key left held from affecting the next.
    WindowKeys keys;
    std::vector<KeyEntry> got;
    for (const SDL_Event& event : c.events) {
      for (const KeyEntry& entry : keys.Translate(event)) got.push_back(entry);
    }
    EXPECT_EQ(got, c.expected);
  }
}

// The left-hand keys stand for the modifiers here; the cases about right Alt write KMOD_RALT out.
constexpr Uint16 kShift = KMOD_LSHIFT;
constexpr Uint16 kCtrl = KMOD_LCTRL;
constexpr Uint16 kAlt = KMOD_LALT;
constexpr Uint16 kNum = KMOD_NUM;

using key_conformance::Row;

// The SDL scan code (a USB key place) of a row's key.
SDL_Scancode ScancodeOf(std::string_view code) {
  // SDL numbers the letters in alphabetical order, so "KeyC" gives SDL_SCANCODE_A + 2.
  if (code.size() == 4 && code.starts_with("Key")) {
    return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (code[3] - 'A'));
  }
  // SDL follows the USB order, in which 0 comes after 9. "Digit7" is therefore SDL_SCANCODE_1 + 6,
  // while 0 needs its own case.
  if (code.starts_with("Digit")) {
    return code[5] == '0' ? SDL_SCANCODE_0
                          : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (code[5] - '1'));
  }
  // The length of 7 admits just one character after "Numpad", which keeps names such as
  // "NumpadAdd" for the table below. The keypad's 0 also follows its 9.
  if (code.size() == 7 && code.starts_with("Numpad")) {
    return code[6] == '0' ? SDL_SCANCODE_KP_0
                          : static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + (code[6] - '1'));
  }
  // "F10" gives SDL_SCANCODE_F1 + 9. This holds up to F12, as SDL's codes for F13 and above do not
  // follow on from it. No name in the table below begins with F, so none is caught here.
  if (code.size() <= 3 && code.starts_with("F")) {
    return static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + std::stoi(std::string(code.substr(1))) - 1);
  }
  // The array's size is written out: raise it with each added name, or the table will not compile.
  // A size too large would leave entries with an empty name.
  static constexpr std::array<std::pair<std::string_view, SDL_Scancode>, 34> kNamed = {{
      {"Minus", SDL_SCANCODE_MINUS},
      {"Equal", SDL_SCANCODE_EQUALS},
      {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
      {"BracketRight", SDL_SCANCODE_RIGHTBRACKET},
      {"Backslash", SDL_SCANCODE_BACKSLASH},
      {"Semicolon", SDL_SCANCODE_SEMICOLON},
      {"Quote", SDL_SCANCODE_APOSTROPHE},
      {"Backquote", SDL_SCANCODE_GRAVE},
      {"Comma", SDL_SCANCODE_COMMA},
      {"Period", SDL_SCANCODE_PERIOD},
      {"Slash", SDL_SCANCODE_SLASH},
      {"Space", SDL_SCANCODE_SPACE},
      {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH},
      {"Escape", SDL_SCANCODE_ESCAPE},
      {"Backspace", SDL_SCANCODE_BACKSPACE},
      {"Tab", SDL_SCANCODE_TAB},
      {"Enter", SDL_SCANCODE_RETURN},
      {"PrintScreen", SDL_SCANCODE_PRINTSCREEN},
      {"Pause", SDL_SCANCODE_PAUSE},
      {"Insert", SDL_SCANCODE_INSERT},
      {"Delete", SDL_SCANCODE_DELETE},
      {"Home", SDL_SCANCODE_HOME},
      {"End", SDL_SCANCODE_END},
      {"PageUp", SDL_SCANCODE_PAGEUP},
      {"PageDown", SDL_SCANCODE_PAGEDOWN},
      {"ArrowUp", SDL_SCANCODE_UP},
      {"ArrowDown", SDL_SCANCODE_DOWN},
      {"ArrowLeft", SDL_SCANCODE_LEFT},
      {"ArrowRight", SDL_SCANCODE_RIGHT},
      {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD},
      {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
      {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
      {"NumpadSubtract", SDL_SCANCODE_KP_MINUS},
      {"NumpadAdd", SDL_SCANCODE_KP_PLUS},
  }};
  for (const auto& [name, scancode] : kNamed) {
    if (name == code) return scancode;
  }
  // An unknown name gives SDL_SCANCODE_UNKNOWN, which EventsOf reports as a test failure.
  return code == "NumpadEnter" ? SDL_SCANCODE_KP_ENTER : SDL_SCANCODE_UNKNOWN;
}

// The events of a row's key pressed and let go on a US layout: the key's
// symbol is what it types unshifted, and the text event that SDL sends for a
// key that types a character without Ctrl (keypad digits by Num Lock and
// Shift, as the layout gives them).
std::vector<SDL_Event> EventsOf(const Row& row) {
  const bool shift = (row.held & key_conformance::kShift) != 0;
  const bool ctrl = (row.held & key_conformance::kCtrl) != 0;
  const bool num_lock = (row.held & key_conformance::kNumLock) != 0;
  Uint16 mod = KMOD_NONE;
  if (shift) mod |= KMOD_LSHIFT;
  if (ctrl) mod |= KMOD_LCTRL;
  if ((row.held & key_conformance::kAlt) != 0) mod |= KMOD_LALT;
  if (num_lock) mod |= KMOD_NUM;
  const SDL_Scancode scancode = ScancodeOf(row.key);
  EXPECT_NE(scancode, SDL_SCANCODE_UNKNOWN) << row.key;
  // A key without US characters keeps this symbol, the scan code with SDL's mask bit set, which is
  // also how SDL forms SDLK_F1.
  SDL_Keycode sym = SDL_SCANCODE_TO_KEYCODE(scancode);
  std::string text;
  // The first character is the unshifted one and the second the shifted one. The symbol stays
  // unshifted even with Shift held, as in SDL; only the text changes.
  if (const auto us = key_conformance::UsCharacters(row.key); !us.empty()) {
    sym = static_cast<unsigned char>(us[0]);
    text = us.substr(shift ? 1 : 0, 1);
  } else if (row.key.starts_with("Numpad") && row.key.size() == 7 && num_lock != shift) {
    // Shift reverses Num Lock, so either one alone gives the digit and both together give none.
    // The text of "Numpad7" is what follows the six letters, "7".
    text = row.key.substr(6);
  } else if (row.key == "NumpadDecimal" && num_lock != shift) {
    text = ".";
  }
  std::vector<SDL_Event> events = {Down(scancode, sym, mod)};
  // Alt does not hold the text back, so the rows with Alt also check that Translate drops a text
  // whose key it has already delivered.
  if (!ctrl && !text.empty()) events.push_back(Text(text.c_str()));
  events.push_back(Up(scancode, sym, mod));
  return events;
}

TEST(WindowKeys, GiveWhatThePcKeyboardGives) {
  for (const Row& row : key_conformance::kRows) {
    // Rows not marked for the window are passed over.
    if ((row.seen & key_conformance::kWindow) == 0) continue;
    SCOPED_TRACE(key_conformance::Describe(row));
    WindowKeys keys;
    std::vector<KeyEntry> got;
    for (const SDL_Event& event : EventsOf(row)) {
      for (const KeyEntry& entry : keys.Translate(event)) got.push_back(entry);
    }
    std::vector<KeyEntry> expected;
    // A row without an entry expects the key to give nothing at all.
    if (row.entry) expected.push_back(*row.entry);
    EXPECT_EQ(got, expected);
  }
}

// On the AZERTY layout the key in Q's place carries the label A, and both the character 0x01 and
// the scan code 0x1E are those of A, not of Q. The Cyrillic symbol 0x0441 has no Ctrl code, so
// there the key's place, C, decides. The cases that also send text expect one entry, not two.
TEST(WindowKeys, CtrlAndAltFollowTheKeysLabel) {
  ExpectEntries({
      {"Ctrl+C with text sent anyway", Press(SDL_SCANCODE_C, 'c', kCtrl, "c"), {{0x03, 0x2E}}},
      {"Ctrl follows the label: A on an AZERTY layout",
       Press(SDL_SCANCODE_Q, 'a', kCtrl),
       {{0x01, 0x1E}}},
      {"Alt follows the label too", Press(SDL_SCANCODE_Q, 'a', kAlt, "a"), {{0, 0x1E}}},
      {"Ctrl with a non-Latin layout falls back to the key's place",
       Press(SDL_SCANCODE_C, 0x0441, kCtrl),
       {{0x03, 0x2E}}},
      {"Right Alt is Alt", Press(SDL_SCANCODE_X, 'x', KMOD_RALT, "x"), {{0, 0x2D}}},
      {"Enter with its text is one key",
       Press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, "\r"),
       {{0x0D, 0x1C}}},
      {"grey Del with its text is one key",
       Press(SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, "\x7F"),
       {{0xE0, 0x53}}},
  });
}

// Text brings the character and the key pressed before it brings the scan code: e acute typed on
// the 2 key is 0x82 with 0x03. Without a known key the scan code is 0. In the malformed strings a
// z follows the escape because a C++ hex escape takes in every hex digit after it, so a letter
// from a to f would become part of the byte.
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
      {"an over-long form is no character", {Text("\xC0\xAFz")}, {{'z', 0}}},
      {"a dead key gives nothing until its text comes",
       {Down(SDL_SCANCODE_APOSTROPHE, 0), Up(SDL_SCANCODE_APOSTROPHE, 0)},
       {}},
  });
}

TEST(WindowKeys, ModifiersAndTheFullScreenToggleGiveNoKey) {
  // The sequence includes the text and a repeat of Enter, either of which could wrongly yield an
  // entry or a second toggle. The last event has no modifier, since Alt itself has just been let
  // go.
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

  // Alt+Enter asks the machine to switch full screen, once however long it
  // is held; Enter alone and Alt with another key do not.
  struct ToggleCase {
    const char* name;
    std::vector<SDL_Event> events;
    bool toggles;
  };
  const ToggleCase toggle_cases[] = {
      {"Alt+Enter, held", alt_enter, true},
      {"right Alt+keypad Enter",
       {Down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, Uint16{KMOD_RALT})},
       true},
      {"Alt+Shift+Enter", {Down(SDL_SCANCODE_RETURN, SDLK_RETURN, Uint16{kAlt | kShift})}, true},
      {"Enter", {Down(SDL_SCANCODE_RETURN, SDLK_RETURN)}, false},
      {"Alt+X", {Down(SDL_SCANCODE_X, 'x', kAlt)}, false},
  };
  for (const ToggleCase& c : toggle_cases) {
    WindowKeys keys;
    Keyboard queue;
    // Requests are counted after each event rather than looked at once at the end; a second
    // request from the repeat would make the count 2.
    int toggles = 0;
    for (const SDL_Event& event : c.events) {
      keys.Translate(event);
      keys.PassRequests(queue);
      if (queue.TakeFullScreenToggleRequest()) ++toggles;
    }
    EXPECT_EQ(toggles, c.toggles ? 1 : 0) << c.name;
    // A full screen toggle must not turn up as a screen save as well.
    EXPECT_FALSE(queue.TakeScreenSaveRequest()) << c.name;
  }
}

TEST(WindowKeys, PrintScreenAloneAsksToSaveTheScreenAndGivesNoKey) {
  struct PrintCase {
    const char* name;
    Uint16 mod;
    bool saves;
    std::vector<KeyEntry> entries;
  };
  // With Ctrl the key becomes an ordinary one with the entry {0, 0x72} and asks for nothing.
  for (const PrintCase& c : {PrintCase{"alone", KMOD_NONE, true, {}},
                             PrintCase{"with Ctrl", kCtrl, false, {{0, 0x72}}}}) {
    WindowKeys keys;
    Keyboard queue;
    std::vector<KeyEntry> got;
    for (const SDL_Event& event : Press(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, c.mod)) {
      for (const KeyEntry& entry : keys.Translate(event)) got.push_back(entry);
      keys.PassRequests(queue);
    }
    EXPECT_EQ(got, c.entries) << c.name;
    // The request is taken only after press and release have both been passed on, so it must
    // outlast the PassRequests call that follows the release.
    EXPECT_EQ(queue.TakeScreenSaveRequest(), c.saves) << c.name;
  }
}

// Print Screen held: SDL's repeats of it save nothing more; pressed again,
// it saves again. The request is looked at after each event.
TEST(WindowKeys, PrintScreenHeldSavesOnceEachTimeItGoesDown) {
  // Each event is paired with whether a request must be waiting after it. The last repeat has
  // Shift held, and that must not make it count as a new press.
  const std::vector<std::pair<SDL_Event, bool>> steps = {
      {Down(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN), true},
      {Repeat(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN), false},
      {Repeat(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN), false},
      {Up(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN), false},
      {Down(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN), true},
      {Repeat(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, KMOD_LSHIFT), false},
  };
  // Both objects live through all the steps, so a request that was not cleared by being taken
  // would show up in the next step.
  WindowKeys keys;
  Keyboard queue;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_TRUE(keys.Translate(steps[i].first).empty()) << i;
    keys.PassRequests(queue);
    EXPECT_EQ(queue.TakeScreenSaveRequest(), steps[i].second) << i;
  }
}

// Each repeat gives one more entry, so F1 pressed once and repeated twice gives three. For x the
// entry comes with each text; for Alt+x it comes with the key, and each text after it is dropped.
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

// After the release of Alt+x the text "y" counts as text with no key, hence scan code 0. In the
// second case F1 is still held when "b" arrives, yet B was pressed later and the text is B's, with
// scan code 0x30. Shift is no such later key: the "a" after it still belongs to Ctrl+A and is
// dropped.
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
  // The digits carry SDLK_UNKNOWN, so the translator has to recognise them by scan code. The
  // closing release of Alt is the event that enters the code.
  const auto alt_code = [](const std::vector<SDL_Scancode>& digits) {
    std::vector<SDL_Event> events = {Down(SDL_SCANCODE_LALT, SDLK_LALT, kAlt)};
    for (const SDL_Scancode digit : digits) {
      events.push_back(Down(digit, SDLK_UNKNOWN, kAlt));
      events.push_back(Up(digit, SDLK_UNKNOWN, kAlt));
    }
    events.push_back(Up(SDL_SCANCODE_LALT, SDLK_LALT));
    return events;
  };
  // The code is kept to one byte: 321 - 256 = 65. Code 0 still gives an entry, {0, 0}, which sets
  // it apart from Alt pressed alone. In the last case F1 gives its own entry, 0x68, and the 6
  // begun before it is lost, so the release adds nothing.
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
