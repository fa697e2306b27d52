#pragma once

// The page's keyboard: DOM key events turned into the keys of the PC
// keyboard. A DOM key event names the physical key by its `code` (the key's
// place on a US keyboard, whatever the person's layout) and what it types by
// its `key`. Typing keys take their character from `key`, so that the
// person's own layout works, and their scan code from `code`; with Ctrl or
// Alt they follow the key's label; every other key comes from `code` alone.
// The keypad's `key` shows whether it types its digit (Num Lock, and Shift
// against it).
//
// Pure: strings in, entries out; the browser display feeds it.

#include <optional>
#include <string_view>

#include "platform/pc/key_codes.h"
#include "platform/pc/keyboard.h"

namespace velmox::platform::dom_keys {

struct DomKeyEvent {
  std::string_view code;  // KeyboardEvent.code: "KeyA", "Digit1", "ArrowUp", "Numpad7"
  std::string_view key;   // KeyboardEvent.key: "a", "A", "Enter", "Dead", UTF-8
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  bool repeat = false;  // the key held, as the keyboard repeats it
};

// The keyboard as a sequence of key events. Key-down events give the entry of
// their key, or none: modifier and lock keys, dead keys, keys held with the
// system key (Meta), keys that a PC keyboard does not have. Alt held with
// digits typed on the keypad enters a code when Alt is let go.
class DomKeyboard {
 public:
  std::optional<KeyEntry> KeyDown(const DomKeyEvent& event);
  std::optional<KeyEntry> KeyUp(const DomKeyEvent& event);
  // Print Screen or Alt+Enter (the main or the keypad Enter, which switches
  // full screen and is never a key of its own) pressed since the last call:
  // the request goes to `queue`. The page switches at the key event itself,
  // since a browser lets only a person's own gesture put it full screen.
  void PassRequests(Keyboard& queue) { keyboard_.PassRequests(queue); }

 private:
  pc_keys::KeyboardState keyboard_{pc_keys::KeyboardState::FullScreen::kToggles};
};

}  // namespace velmox::platform::dom_keys
