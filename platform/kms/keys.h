#pragma once

// The keyboard of the Linux console in medium-raw mode: each byte the
// console sends is a key code (the kernel's input code, in one byte below
// 128, else in three: 0 or 0x80, then its high and low seven bits), with the
// top bit set when the key is let go. The codes of the PC's own keys are its
// scan codes, so Alt with keypad digits, keypad 5 and Ctrl with digits work
// as on the PC; the layout is the PC's (US). A key held down comes again as
// presses with no release between: the keyboard's repeat. Ctrl+Alt+F1 to
// F12 give no key: they ask for that console, as the console does in its own
// modes.
//
// Pure: it needs no console, only the bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/pc/key_codes.h"
#include "platform/pc/keyboard.h"

namespace velmox::platform {

class ConsoleKeys {
 public:
  // The Num Lock light as found on the console.
  explicit ConsoleKeys(bool num_lock = false) { modifiers_.num_lock = num_lock; }

  // Decodes `bytes`, appending the key entries they complete to `entries`;
  // a console asked for (1 to 12) is in `switch_to`, the last one wins.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<KeyEntry>& entries,
            std::optional<int>& switch_to);

  // The keys were let go unseen (the console was switched away).
  void Reset();

  // Print Screen pressed since the last call: the request goes to `queue`.
  void PassRequests(Keyboard& queue) { keyboard_.PassRequests(queue); }

  bool num_lock() const { return modifiers_.num_lock; }

 private:
  void Key(unsigned code, bool pressed, std::vector<KeyEntry>& entries,
           std::optional<int>& switch_to);

  // A three-byte code under way: how many bytes are in, and its parts.
  int pending_ = 0;
  bool pending_release_ = false;
  unsigned pending_code_ = 0;
  // The shift keys held, each side on its own.
  bool left_shift_ = false;
  bool right_shift_ = false;
  bool left_ctrl_ = false;
  bool right_ctrl_ = false;
  bool left_alt_ = false;
  bool right_alt_ = false;
  // The key last pressed and not yet let go: the one the keyboard repeats
  // while it is held, each repeat a press of it again.
  std::optional<unsigned> held_;
  pc_keys::Modifiers modifiers_;
  pc_keys::KeyboardState keyboard_;
};

}  // namespace velmox::platform
