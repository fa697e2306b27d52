// The BIOS keyboard queue: first in, first out, 64 entries, a full queue
// drops what comes and keeps what it has.

#include "platform/pc/keyboard.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace velmox::platform {
namespace {

KeyEntry Numbered(int n) {
  return KeyEntry{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n + 100)};
}

TEST(KeyboardQueue, KeepsSixtyFourEntriesAndDropsTheSixtyFifth) {
  Keyboard keyboard;
  for (int n = 0; n < 64; ++n) EXPECT_TRUE(keyboard.Push(Numbered(n))) << n;
  EXPECT_EQ(keyboard.size(), 64U);
  EXPECT_FALSE(keyboard.Push(Numbered(64)));
  EXPECT_FALSE(keyboard.Push(Numbered(65)));
  EXPECT_EQ(keyboard.size(), 64U);
  // What was there comes out in order; what was dropped never does.
  for (int n = 0; n < 64; ++n) EXPECT_EQ(keyboard.Take(), Numbered(n)) << n;
  EXPECT_EQ(keyboard.Take(), std::nullopt);
  EXPECT_TRUE(keyboard.empty());
}

TEST(KeyboardQueue, PeekLeavesTheEntryAndTakeRemovesIt) {
  Keyboard keyboard;
  EXPECT_EQ(keyboard.Peek(), std::nullopt);
  keyboard.Push(Numbered(1));
  keyboard.Push(Numbered(2));
  EXPECT_EQ(keyboard.Peek(), Numbered(1));
  EXPECT_EQ(keyboard.Peek(), Numbered(1));
  EXPECT_EQ(keyboard.size(), 2U);
  EXPECT_EQ(keyboard.Take(), Numbered(1));
  EXPECT_EQ(keyboard.Peek(), Numbered(2));
}

TEST(KeyboardQueue, WrapsAroundItsEndManyTimesInOrder) {
  // Three entries in, two out, over and over: the queue's start and end pass
  // the end of its storage again and again, and it fills up once on the way.
  Keyboard keyboard;
  int pushed = 0;
  int taken = 0;
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 3 && keyboard.size() < Keyboard::kCapacity; ++i) {
      ASSERT_TRUE(keyboard.Push(Numbered(pushed % 256)));
      ++pushed;
    }
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(keyboard.Take(), Numbered(taken % 256)) << "round " << round;
      ++taken;
    }
  }
  EXPECT_EQ(keyboard.size(), static_cast<std::size_t>(pushed - taken));
  EXPECT_EQ(keyboard.size(), Keyboard::kCapacity - 2);
  while (!keyboard.empty()) {
    EXPECT_EQ(keyboard.Take(), Numbered(taken % 256));
    ++taken;
  }
  EXPECT_EQ(taken, pushed);
}

TEST(KeyboardQueue, FlushEmptiesAndTheQueueFillsAgainInOrder) {
  Keyboard keyboard;
  for (int n = 0; n < 10; ++n) keyboard.Push(Numbered(n));
  keyboard.Take();
  keyboard.Flush();
  EXPECT_TRUE(keyboard.empty());
  EXPECT_EQ(keyboard.Take(), std::nullopt);
  for (int n = 0; n < 64; ++n) EXPECT_TRUE(keyboard.Push(Numbered(n)));
  EXPECT_FALSE(keyboard.Push(Numbered(99)));
  EXPECT_EQ(keyboard.Take(), Numbered(0));
}

}  // namespace
}  // namespace velmox::platform
