#pragma once

// The key entries that a browser's key events give, as a US PC keyboard
// delivers them through the enhanced BIOS services: the same entries as the
// window's and the terminal's keyboards. A DOM key event names the physical
// key by its `code` (the key's position on a US keyboard, whatever the
// person's layout) and what it types by its `key`. Typing keys take their
// character from `key`, so that the person's own layout works, and their scan
// code from `code`; keys held with Ctrl or Alt and keys that type nothing
// come from `code` alone.
//
// Pure: strings in, entries out; the browser display feeds it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pc/keyboard.h"

namespace velmox::platform::dom_keys {

struct DomKeyEvent {
  std::string_view code;  // KeyboardEvent.code: "KeyA", "Digit1", "ArrowUp", "Numpad7"
  std::string_view key;   // KeyboardEvent.key: "a", "A", "Enter", "Dead", UTF-8
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
};

// Whether the event is Alt+Enter (the main or the keypad Enter), which
// switches full screen and is never a key of its own.
bool IsFullScreenToggle(const DomKeyEvent& event);

// The entry of a key-down event, or none for keys that give none: modifier
// and lock keys, dead keys, keys held with the system key (Meta), keys that a
// PC keyboard does not have.
std::optional<KeyEntry> EntryOfKeyDown(const DomKeyEvent& event);

// The keyboard as a sequence of key events: EntryOfKeyDown for each key, and
// Alt held with digits typed on the keypad, which enters a code by its
// decimal value (modulo 256) when Alt is let go, as on a PC.
class DomKeyboard {
 public:
  std::optional<KeyEntry> KeyDown(const DomKeyEvent& event);
  std::optional<KeyEntry> KeyUp(const DomKeyEvent& event);

 private:
  bool composing_ = false;
  std::uint8_t composed_ = 0;
};

}  // namespace velmox::platform::dom_keys
