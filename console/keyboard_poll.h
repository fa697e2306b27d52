#pragma once

// Noticing a key without waiting, and the small string operations that go
// with it.

#include <cstdint>
#include <span>

#include "console/string.h"

namespace velmox::console {

// The next key, taken out of the keyboard queue: the empty string when none
// waits, one code for an ordinary key, 0 and the scan code for an extended
// one. Keys that a PC program never sees are taken and dropped. When standard
// input is not the console its next byte is the key, and its end ends the
// program.
String KeyPoll();

// Same length and the same code at every position.
bool StringEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// A new string of the one code; codes outside 0..255 are run error 5.
String CharString(std::int16_t code);

// Whether the poll passes on the extended key with this scan code.
bool IsRecognisedExtendedKey(std::uint8_t scan);

}  // namespace velmox::console
