#pragma once

// Code page 437 and Unicode: the glyph that each of the 256 codes shows, as a
// Unicode character (codes 0 to 31 and 127 are their graphic glyphs, never
// control characters), and the code of a Unicode character where it has one.

#include <cstdint>
#include <optional>

namespace velmox::platform {

// The Unicode character that shows the glyph of `code`.
char32_t Cp437ToUnicode(std::uint8_t code);

// The code whose glyph is `character`, if code page 437 has one. Printable
// ASCII maps to itself; control characters have no code here.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t character);

}  // namespace velmox::platform
