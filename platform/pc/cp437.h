#pragma once

// Code page 437 and Unicode: the glyph that each of the 256 codes shows, as a
// Unicode character (codes 0 to 31 and 127 are their graphic glyphs, never
// control characters), and the code of a Unicode character where it has one.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmox::platform {

// The Unicode character that shows the glyph of `code`.
char32_t Cp437ToUnicode(std::uint8_t code);

// The code whose glyph is `character`, if code page 437 has one. Printable
// ASCII maps to itself; control characters have no code here.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t character);

// Reads UTF-8 a byte at a time, for text that may come in pieces. Only the
// shortest form of each character is taken: over-long forms, surrogates and
// values past U+10FFFF break the character at the first byte that shows it.
class Utf8Reader {
 public:
  enum class Step : std::uint8_t {
    kCharacter,  // the byte ended a character, which character() holds
    kMore,       // the byte began a character, or went on with it
    kDropped,    // the byte can begin no character; it is dropped
    kBroken,     // the byte cannot go on with the character begun: that
                 // character is dropped, and the byte is to be read afresh
  };

  Step Read(std::uint8_t byte);
  char32_t character() const { return value_; }
  // Whether a character has begun and not ended.
  bool reading() const { return remaining_ > 0; }
  void Reset() { *this = Utf8Reader{}; }

 private:
  char32_t value_ = 0;
  int remaining_ = 0;
  std::uint8_t low_ = 0x80;
  std::uint8_t high_ = 0xBF;
};

// The codes of the characters of UTF-8 `text` that code page 437 has, in
// order; malformed bytes and characters it lacks are left out.
std::vector<std::uint8_t> Cp437FromUtf8(std::string_view text);

// The one character that UTF-8 `text` holds; none when it holds none, more
// than one, or a malformed byte.
std::optional<char32_t> SoleCharacter(std::string_view text);

}  // namespace velmox::platform
