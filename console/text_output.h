#pragma once

// Printing strings at the cursor, with and without a line end, under the fit
// rule: a string that would not fit in the rest of the row starts on a new one.

#include <cstdint>
#include <span>

namespace velmox::console {

// The string, then a line end.
void PrintLine(std::span<const std::uint8_t> text);

// The string; the cursor stays just after its last code.
void PrintText(std::span<const std::uint8_t> text);

}  // namespace velmox::console
