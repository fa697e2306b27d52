#pragma once

// The PC keyboard: a US 101/102-key keyboard and the key entries the enhanced
// BIOS services give for each of its keys, in each of the four shift states
// the BIOS tells apart (plain, Shift, Ctrl, Alt; Alt wins over Ctrl and Ctrl
// over Shift), with the keypad by Num Lock, and Alt with keypad digits, which
// enters a code by its decimal value when Alt is let go.
//
// Every display's keyboard names the physical key it saw and the shift
// state; the entry comes from here. The shift and lock keys themselves are no
// keys here: they only change the state.

#include <cstdint>
#include <optional>

#include "platform/pc/keyboard.h"

namespace velmox::platform::pc_keys {

enum class Key : std::uint8_t {
  // The typing keys: letters, digits in the order of their values, the
  // punctuation keys of the US layout, Space, and the key between the left
  // Shift and Z that 102-key keyboards have.
  kA,
  kZ = kA + 25,
  kDigit0,
  kDigit9 = kDigit0 + 9,
  kMinus,
  kEqual,
  kBracketLeft,
  kBracketRight,
  kBackslash,
  kSemicolon,
  kQuote,
  kBackquote,
  kComma,
  kPeriod,
  kSlash,
  kSpace,
  kIntlBackslash,
  kEscape,
  kBackspace,
  kTab,
  kEnter,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kPrintScreen,
  kPause,
  // The grey cursor and editing block.
  kInsert,
  kDelete,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kUp,
  kDown,
  kLeft,
  kRight,
  // The numeric keypad.
  kPad0,
  kPad1,
  kPad2,
  kPad3,
  kPad4,
  kPad5,
  kPad6,
  kPad7,
  kPad8,
  kPad9,
  kPadDecimal,
  kPadDivide,
  kPadMultiply,
  kPadSubtract,
  kPadAdd,
  kPadEnter,
};

constexpr Key Letter(int index) { return static_cast<Key>(static_cast<int>(Key::kA) + index); }
constexpr Key Digit(int value) { return static_cast<Key>(static_cast<int>(Key::kDigit0) + value); }
constexpr Key FunctionKey(int n) { return static_cast<Key>(static_cast<int>(Key::kF1) + n - 1); }
constexpr Key KeypadDigit(int value) {
  return static_cast<Key>(static_cast<int>(Key::kPad0) + value);
}
constexpr bool IsKeypadDigit(Key key) { return key >= Key::kPad0 && key <= Key::kPad9; }

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  bool num_lock = false;
};

// The entry of `key` pressed in `modifiers`; none where the PC gives none:
// Ctrl with most punctuation keys, PrtSc and Pause alone, Alt with a keypad
// digit (which enters a code instead; see KeyboardState).
std::optional<KeyEntry> EntryOf(Key key, Modifiers modifiers);

// A character typed on `key` in the person's own layout, as code page 437
// code `code`: the code with the scan code of the typing key, or scan code 0
// when the key is no typing key of the PC (or none at all).
KeyEntry Typed(std::uint8_t code, std::optional<Key> key);

// The US key that types printable ASCII `c`, and whether with Shift.
struct Stroke {
  Key key;
  bool shift = false;
};
std::optional<Stroke> StrokeOf(std::uint8_t c);

// The US key a person means who presses the key at `place` with Ctrl or Alt
// where their layout shows `label` on it: for a typing key (or an unknown
// one) the US key that types `label` unshifted (a letter in either case),
// when there is one; else the key at `place`. So Ctrl+Z is Ctrl+Z on a
// German keyboard, whose Z is where the US Y is.
std::optional<Key> KeyMeant(std::optional<Key> place, std::optional<char32_t> label);

// Whether the key is a typing key (letters, digits, punctuation, Space).
constexpr bool IsTypingKey(Key key) { return key <= Key::kIntlBackslash; }

// Alt with either Enter: the displays with a full screen switch it and give
// no key (see KeyboardState).
constexpr bool TogglesFullScreen(Key key, Modifiers modifiers) {
  return modifiers.alt && (key == Key::kEnter || key == Key::kPadEnter);
}

// Print Screen alone (or with Shift): the PC's keyboard BIOS printed the
// screen and gave the program no key; here the screen is saved as a picture.
// Ctrl+PrtSc is the key entry 7200h, and Alt+PrtSc is SysRq, no key.
constexpr bool SavesScreen(Key key, Modifiers modifiers) {
  return key == Key::kPrintScreen && !modifiers.ctrl && !modifiers.alt;
}

// The keyboard between key presses: a code entered with Alt and keypad
// digits, and the requests of Print Screen (save the screen) and, on a
// display with a full screen, Alt+Enter (switch it).
class KeyboardState {
 public:
  // Whether Alt+Enter switches full screen (the window, the page) rather
  // than giving its key entry (1C00h, E0 1C00h... as EntryOf gives them).
  enum class FullScreen : std::uint8_t { kNone, kToggles };

  explicit KeyboardState(FullScreen full_screen = FullScreen::kNone) : full_screen_(full_screen) {}

  // The entry of a key pressed in `modifiers`, as EntryOf gives it. A keypad
  // digit with Alt (without Ctrl) adds to the code being entered; any other
  // key ends the code unentered. A key that saves the screen gives no entry
  // and leaves the request for TakeScreenSave, once for each time it goes
  // down: a `repeat` (the key held, as the keyboard repeats it) gives its
  // entry again, but saves nothing more. Alt+Enter where it switches full
  // screen gives none and leaves that request, once however long the key is
  // held.
  std::optional<KeyEntry> Press(Key key, Modifiers modifiers, bool repeat = false);
  // Whether a key pressed since the last call asked to save the screen.
  bool TakeScreenSave() {
    const bool asked = screen_save_;
    screen_save_ = false;
    return asked;
  }
  // Hands the requests on to the queue that the machine reads.
  void PassRequests(Keyboard& queue) {
    if (TakeScreenSave()) queue.RequestScreenSave();
    if (full_screen_toggle_) queue.RequestFullScreenToggle();
    full_screen_toggle_ = false;
  }
  // Alt let go: the code entered (modulo 256, scan code 0), if digits came.
  std::optional<KeyEntry> ReleaseAlt();
  // The keys were let go unseen (the display lost the keyboard).
  void Reset() {
    composing_ = false;
    composed_ = 0;
  }

 private:
  FullScreen full_screen_;
  bool composing_ = false;
  std::uint8_t composed_ = 0;
  bool screen_save_ = false;
  bool full_screen_toggle_ = false;
};

}  // namespace velmox::platform::pc_keys
