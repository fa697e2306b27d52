#pragma once

// The keyboard of the window: SDL key and text events turned into the key
// entries that a US PC keyboard delivers through the enhanced BIOS keyboard
// services. Characters come from text events (so that the person's own layout
// and compose keys work) as code page 437 codes; keys that give no character,
// and every key held with Ctrl or Alt, come from key events. A key that gives
// both a key event and a text event is delivered once.
//
// Pure: it needs no display, only the events.

#include <optional>
#include <vector>

#include "platform/pc/key_codes.h"
#include "platform/pc/keyboard.h"

union SDL_Event;

namespace velmox::platform {

class WindowKeys {
 public:
  // The entries that `event` gives, in order; most events give none.
  std::vector<KeyEntry> Translate(const SDL_Event& event);
  // Print Screen or Alt+Enter (which switches the window between full
  // screen and windowed, and is never a key of its own) pressed since the
  // last call: the request goes to `queue`.
  void PassRequests(Keyboard& queue) { keyboard_.PassRequests(queue); }

 private:
  std::vector<KeyEntry> KeyDown(const SDL_Event& event);
  std::vector<KeyEntry> KeyUp(const SDL_Event& event);
  std::vector<KeyEntry> Text(const SDL_Event& event);

  // Whether a text event now belongs to a key that was already delivered.
  bool drop_text_ = false;
  // The key whose character the next text event brings.
  std::optional<pc_keys::Key> text_key_;
  pc_keys::KeyboardState keyboard_{pc_keys::KeyboardState::FullScreen::kToggles};
};

}  // namespace velmox::platform
