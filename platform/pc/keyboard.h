#pragma once

// The BIOS keyboard queue: a FIFO of key entries as a PC keyboard delivers them
// through the enhanced services (grey keys arrive with character code E0h).
// Filled only by the input side of a display or of the terminal on standard input.
// Print Screen gives no entry: the BIOS keeps the screen instead, and the
// queue holds that request until the machine acts on it; so does Alt+Enter
// on a display with a full screen, which switches it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmox::platform {

struct KeyEntry {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
  bool operator==(const KeyEntry&) const = default;
};

class Keyboard {
 public:
  static constexpr std::size_t kCapacity = 64;

  // Adds an entry at the end; a full queue drops it, as the BIOS does, and says so.
  bool Push(KeyEntry entry);
  // The first entry, left in the queue.
  std::optional<KeyEntry> Peek() const;
  // The first entry, taken out of the queue.
  std::optional<KeyEntry> Take();
  void Flush() { head_ = count_ = 0; }
  // Print Screen was pressed (see pc_keys::SavesScreen); once for any number
  // of presses before the machine takes it.
  void RequestScreenSave() { screen_save_requested_ = true; }
  bool TakeScreenSaveRequest() {
    const bool requested = screen_save_requested_;
    screen_save_requested_ = false;
    return requested;
  }
  // Alt+Enter was pressed where it switches full screen (see
  // pc_keys::KeyboardState); once for any number of presses before the
  // machine takes it.
  void RequestFullScreenToggle() { full_screen_toggle_requested_ = true; }
  bool TakeFullScreenToggleRequest() {
    const bool requested = full_screen_toggle_requested_;
    full_screen_toggle_requested_ = false;
    return requested;
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  std::array<KeyEntry, kCapacity> entries_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool screen_save_requested_ = false;
  bool full_screen_toggle_requested_ = false;
};

}  // namespace velmox::platform
