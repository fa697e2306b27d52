// libFuzzer target for the terminal key decoder. The input is read as
// chunks: a header byte (high nibble: milliseconds to wait in steps of 8,
// low nibble: chunk length) and the chunk's bytes; F0h also says that
// answers to a question are due. Besides the sanitizers' findings, it stops
// on a broken promise of the decoder: the same bytes read in one go or one at
// a time decode the same; the deadline lies within the answer gap of the last
// byte and within the answer bound of the first byte held; a letter read
// after a pause longer than the answer gap is that letter's key at once,
// whatever was held; and nothing stays held back once it is over.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/terminal/keys.h"

namespace {

using velmox::platform::KeyEntry;
using velmox::platform::TerminalKeyDecoder;
using Clock = TerminalKeyDecoder::Clock;

// A chunk of nothing after the longest wait: the terminal is also asked a
// question whose answers may come late.
constexpr std::uint8_t kAskHeader = 0xF0;

void Check(bool promise) {
  if (!promise) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TerminalKeyDecoder whole;
  TerminalKeyDecoder bytewise;
  std::vector<KeyEntry> whole_keys;
  std::vector<KeyEntry> bytewise_keys;
  Clock::time_point now{};
  // When the bytes the bytewise decoder holds began.
  Clock::time_point held_since{};
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t header = data[at++];
    const auto pause = std::chrono::milliseconds(8 * (header >> 4));
    now += pause;
    const std::size_t length = std::min<std::size_t>(header & 0x0F, size - at);
    const std::span<const std::uint8_t> chunk(data + at, length);
    at += length;
    whole.Feed(chunk, now, whole_keys);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      // Feed expires first anyway; done here, it shows when a hold begins.
      bytewise.Expire(now, bytewise_keys);
      const bool held = bytewise.deadline().has_value();
      bytewise.Feed(chunk.subspan(i, 1), now, bytewise_keys);
      if (!held) held_since = now;
      if (const auto deadline = bytewise.deadline()) {
        Check(*deadline <= held_since + TerminalKeyDecoder::kAnswerBound);
      }
    }
    if (pause >= TerminalKeyDecoder::kAnswerGap && length == 1 && chunk[0] >= 'a' &&
        chunk[0] <= 'z') {
      // A person's key after a pause: it acts at once.
      Check(!whole_keys.empty() && whole_keys.back().character == chunk[0]);
    }
    if (length == 0) {
      whole.Expire(now, whole_keys);
      bytewise.Expire(now, bytewise_keys);
    }
    if (header == kAskHeader) {
      whole.ExpectAnswers();
      bytewise.ExpectAnswers();
    }
    Check(whole.expecting_answers() == bytewise.expecting_answers());
    Check(whole_keys == bytewise_keys);
    Check(whole.deadline() == bytewise.deadline());
    if (const auto deadline = whole.deadline()) {
      // Whatever is held back was read less than the timeout ago.
      Check(*deadline > now && *deadline <= now + TerminalKeyDecoder::kAnswerGap);
    }
    Check(whole_keys.size() <= 3 * at);
  }
  const auto later = now + TerminalKeyDecoder::kAnswerBound;
  whole.Expire(later, whole_keys);
  Check(!whole.deadline().has_value());
  const std::uint8_t key = 'a';
  whole.Feed(std::span(&key, 1), later, whole_keys);
  Check(!whole_keys.empty() && whole_keys.back() == KeyEntry{'a', 0x1E});
  return 0;
}
