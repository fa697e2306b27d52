/*
 * Runs the queue as a ring: a new entry goes count_ places after head_, wrapping at the capacity,
 * so with head_ 60 and count_ 10 it lands in slot 6.
 */
#include "platform/pc/keyboard.h"

namespace velmox::platform {

bool Keyboard::Push(KeyEntry entry) {
  if (count_ == kCapacity) return false;
  entries_[(head_ + count_) % kCapacity] = entry;
  ++count_;
  return true;
}

std::optional<KeyEntry> Keyboard::Peek() const {
  if (count_ == 0) return std::nullopt;
  return entries_[head_];
}

std::optional<KeyEntry> Keyboard::Take() {
  if (count_ == 0) return std::nullopt;
  const KeyEntry entry = entries_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return entry;
}

}  // namespace velmox::platform
