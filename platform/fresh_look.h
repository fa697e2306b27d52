#pragma once

// A look for input that does not wait, made right after the same inputs were
// found with nothing to read, is left out: what it could find came within the
// last moment, and the next wait, which ends at once on it, finds it as if it
// had come a moment later. Streaming, that is the look for a key after each
// character, which follows the clock's sleep and the character's drawing.
// The machine keeps one such finding, on the open display's inputs (the
// terminal's resize pipe, the window's connection) together with the other
// input.

#include <chrono>
#include <optional>

namespace velmox::platform {

struct NothingToRead {
  // When the inputs were last found with nothing to read.
  std::optional<std::chrono::steady_clock::time_point> at;
  int extra_fd = -1;  // the other input looked at then, -1 for none
};

// How long a finding stands.
inline constexpr std::chrono::milliseconds kFreshLook{1};

// Whether a look at `now` with `wait` at `extra_fd` may be left out: it does
// not wait, and the same inputs were found with nothing to read just before.
inline bool LookIsFresh(const NothingToRead& found, std::chrono::nanoseconds wait, int extra_fd,
                        std::chrono::steady_clock::time_point now) {
  return wait <= std::chrono::nanoseconds::zero() && found.at.has_value() &&
         found.extra_fd == extra_fd && now - *found.at < kFreshLook;
}

// What a wait for `wait` at `extra_fd` and the display's own inputs, meant
// to last until `until` and ended at `ended` with `ready` of them readable,
// found: nothing to read only when it was timed, ran its course and found
// nothing (a signal that cuts a wait short may have come for an input).
inline NothingToRead AfterWait(unsigned ready, std::chrono::nanoseconds wait, int extra_fd,
                               std::chrono::steady_clock::time_point until,
                               std::chrono::steady_clock::time_point ended) {
  if (ready != 0 || wait <= std::chrono::nanoseconds::zero() || ended < until) return {};
  return NothingToRead{ended, extra_fd};
}

}  // namespace velmox::platform
