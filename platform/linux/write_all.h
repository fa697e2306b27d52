#pragma once

// Writing all of a buffer to a descriptor whose reader may stop reading for
// a while (a pipe into a program that is busy, or stuck), without the
// program being stuck with it: while the descriptor takes no more bytes, a
// callback runs between short waits, so that the display is still shown and
// its input still gathered.

#include <cstdint>
#include <functional>
#include <span>

namespace velmox::platform {

// How a write to a descriptor behaves when it cannot take more: one that
// would block is looked at first, whether it takes bytes; one that is
// non-blocking (its O_NONBLOCK set) is written at once, and looked at only
// when it took nothing.
enum class WriteBlocking : std::uint8_t { kMayBlock, kNever };

// Writes all of `bytes` to `fd`, a partial write completed, no byte lost.
// While `fd` is not writable, `while_waiting` (when set) is called, then the
// write waits at most a hundredth for it; the callback may throw to give the
// write up. Returns 0, or the errno of the failure (ENOSPC for a write that
// took nothing).
int WriteAll(int fd, std::span<const std::uint8_t> bytes,
             const std::function<void()>& while_waiting,
             WriteBlocking blocking = WriteBlocking::kMayBlock);

}  // namespace velmox::platform
