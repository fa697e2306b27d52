#pragma once

// The escape sequences that the terminal displays write, built in one place:
// decimal numbers, control sequences (CSI), device control strings (DCS, the
// sixel images) and application program commands (APC, kitty's graphics).
// Every number is written in decimal without sign; a negative one is written
// as 0, which no caller means to send.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace velmox::platform {

inline constexpr std::string_view kCsi = "\x1b[";
inline constexpr std::string_view kDcs = "\x1bP";
inline constexpr std::string_view kApc = "\x1b_";
// The string terminator that ends a DCS or an APC.
inline constexpr std::string_view kSt = "\x1b\\";

// The decimal digits of `value`.
inline void AppendNumber(int value, std::string& out) {
  std::array<char, 10> digits{};
  std::size_t count = 0;
  unsigned rest = value > 0 ? static_cast<unsigned>(value) : 0U;
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (count > 0) out += digits[--count];
}

// How many digits AppendNumber writes for `value`.
inline std::size_t NumberDigits(int value) {
  std::size_t count = 1;
  for (int rest = value; rest >= 10; rest /= 10) ++count;
  return count;
}

// "CSI n1 ; n2 ; ... <final>".
inline void AppendCsi(std::initializer_list<int> numbers, char final_byte, std::string& out) {
  out += kCsi;
  bool first = true;
  for (const int number : numbers) {
    if (!first) out += ';';
    AppendNumber(number, out);
    first = false;
  }
  out += final_byte;
}

}  // namespace velmox::platform
