/*
 * Takes at most one key or input byte per poll, without waiting for a key, and returns it as a
 * short string of codes. KeyPoll reads standard input when that is redirected and otherwise sorts
 * keyboard entries into ordinary, extended and dropped ones. The remaining functions compare such
 * strings and make one-code strings.
 */
#include "console/keyboard_poll.h"

#include <algorithm>
#include <array>

#include "frame/frame.h"
#include "frame/startup_state.h"
#include "platform/machine.h"

namespace velmox::console {

namespace {

constexpr std::uint8_t kDroppedCode = 253;

struct ScanRange {
  std::uint8_t first;
  std::uint8_t last;
};

// Ctrl+2, Shift+Tab, the Alt letters, F1 to F10, the cursor and editing keys,
// and everything from End to Alt+F12.
constexpr std::array<ScanRange, 9> kRecognisedScans = {{
    {0x03, 0x03},
    {0x0F, 0x19},
    {0x1E, 0x26},
    {0x2C, 0x32},
    {0x3B, 0x44},
    {0x47, 0x49},
    {0x4B, 0x4B},
    {0x4D, 0x4D},
    {0x4F, 0x8C},
}};

String OneCode(std::uint8_t code) { return String::Of(std::span(&code, 1)); }

String FromStandardInput() {
  const platform::StdinRead read = frame::Machine().ReadStdin();
  switch (read.result) {
    case platform::StdinRead::Result::kByte:
      return OneCode(read.byte);
    case platform::StdinRead::Result::kNothingWaiting:
      return {};
    case platform::StdinRead::Result::kEnded:
      break;
  }
  // Control does not come back from here, so the end of input needs no result.
  frame::EndProgram();
}

}  // namespace

bool IsRecognisedExtendedKey(std::uint8_t scan) {
  return std::any_of(
      kRecognisedScans.begin(), kRecognisedScans.end(),
      [scan](const ScanRange& range) { return scan >= range.first && scan <= range.last; });
}

String KeyPoll() {
  const frame::StartupState& startup = frame::Startup();
  if (!startup.stdin_is_console) return FromStandardInput();
  platform::Machine& machine = frame::Machine();
  for (;;) {
    // Checked before each read, so ReadKey is called only when a key is waiting.
    if (!machine.CheckKey()) return {};
    platform::KeyEntry entry = machine.ReadKey();
    if (entry.character == 0 && entry.scan == 0) continue;  // what Ctrl+Break leaves
    // On an enhanced keyboard these codes mark an extended key: 0xE0 with scan code 0x48 becomes
    // the codes 0, 0x48. Without one they are ordinary characters.
    if (startup.enhanced_keyboard && (entry.character == 0xE0 || entry.character == 0xF0)) {
      entry.character = 0;
    }
    if (entry.character == 0) {
      // The key is already out of the queue, so the caller sees an empty result even if more keys
      // wait; the next poll takes the next one.
      if (!IsRecognisedExtendedKey(entry.scan)) return {};
      const std::array<std::uint8_t, 2> extended = {0, entry.scan};
      return String::Of(extended);
    }
    if (entry.character == kDroppedCode) return {};
    return OneCode(entry.character);
  }
}

bool StringEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Both ends are passed, so strings of different length compare unequal instead of reading past
  // the shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

String CharString(std::int16_t code) {
  // Checked before narrowing, which would turn 256 into 0 and -1 into 255.
  if (code < 0 || code > 255) frame::RaiseFatal(frame::kIllegalFunctionCall);
  return OneCode(static_cast<std::uint8_t>(code));
}

}  // namespace velmox::console
