#include "platform/pc/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velmox::platform {

namespace {

// Code 0 shows as a blank; it is a space for display and has no code of its own
// on the way in.
constexpr std::array<char32_t, 32> kLow = {
    U'\u00A0', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

constexpr std::array<char32_t, 128> kHigh = {
    // 80
    U'\u00C7',
    U'\u00FC',
    U'\u00E9',
    U'\u00E2',
    U'\u00E4',
    U'\u00E0',
    U'\u00E5',
    U'\u00E7',
    U'\u00EA',
    U'\u00EB',
    U'\u00E8',
    U'\u00EF',
    U'\u00EE',
    U'\u00EC',
    U'\u00C4',
    U'\u00C5',
    // 90
    U'\u00C9',
    U'\u00E6',
    U'\u00C6',
    U'\u00F4',
    U'\u00F6',
    U'\u00F2',
    U'\u00FB',
    U'\u00F9',
    U'\u00FF',
    U'\u00D6',
    U'\u00DC',
    U'\u00A2',
    U'\u00A3',
    U'\u00A5',
    U'\u20A7',
    U'\u0192',
    // A0
    U'\u00E1',
    U'\u00ED',
    U'\u00F3',
    U'\u00FA',
    U'\u00F1',
    U'\u00D1',
    U'\u00AA',
    U'\u00BA',
    U'\u00BF',
    U'\u2310',
    U'\u00AC',
    U'\u00BD',
    U'\u00BC',
    U'\u00A1',
    U'\u00AB',
    U'\u00BB',
    // B0
    U'\u2591',
    U'\u2592',
    U'\u2593',
    U'\u2502',
    U'\u2524',
    U'\u2561',
    U'\u2562',
    U'\u2556',
    U'\u2555',
    U'\u2563',
    U'\u2551',
    U'\u2557',
    U'\u255D',
    U'\u255C',
    U'\u255B',
    U'\u2510',
    // C0
    U'\u2514',
    U'\u2534',
    U'\u252C',
    U'\u251C',
    U'\u2500',
    U'\u253C',
    U'\u255E',
    U'\u255F',
    U'\u255A',
    U'\u2554',
    U'\u2569',
    U'\u2566',
    U'\u2560',
    U'\u2550',
    U'\u256C',
    U'\u2567',
    // D0
    U'\u2568',
    U'\u2564',
    U'\u2565',
    U'\u2559',
    U'\u2558',
    U'\u2552',
    U'\u2553',
    U'\u256B',
    U'\u256A',
    U'\u2518',
    U'\u250C',
    U'\u2588',
    U'\u2584',
    U'\u258C',
    U'\u2590',
    U'\u2580',
    // E0
    U'\u03B1',
    U'\u00DF',
    U'\u0393',
    U'\u03C0',
    U'\u03A3',
    U'\u03C3',
    U'\u00B5',
    U'\u03C4',
    U'\u03A6',
    U'\u0398',
    U'\u03A9',
    U'\u03B4',
    U'\u221E',
    U'\u03C6',
    U'\u03B5',
    U'\u2229',
    // F0
    U'\u2261',
    U'\u00B1',
    U'\u2265',
    U'\u2264',
    U'\u2320',
    U'\u2321',
    U'\u00F7',
    U'\u2248',
    U'\u00B0',
    U'\u2219',
    U'\u00B7',
    U'\u221A',
    U'\u207F',
    U'\u00B2',
    U'\u25A0',
    U'\u00A0',
};

constexpr char32_t kHouse = U'\u2302';  // code 127

// Unicode characters that also stand for a code, besides the glyphs above:
// the common look-alikes that keyboards and input methods send.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 4> kAlternatives = {{
    {U'\u03B2', 0xE1},  // Greek beta for sharp s
    {U'\u2205', 0xED},  // empty set for phi
    {U'\u2208', 0xEE},  // element of for epsilon
    {U'\u00D8', 0xED},  // O with stroke for phi
}};

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t code) {
  if (code < 0x20) return kLow[code];
  if (code < 0x7F) return code;
  if (code == 0x7F) return kHouse;
  return kHigh[code - 0x80];
}

std::optional<std::uint8_t> Cp437FromUnicode(char32_t character) {
  if (character >= 0x20 && character < 0x7F) return static_cast<std::uint8_t>(character);
  if (character < 0x20 || character == 0x7F) return std::nullopt;
  if (character == kHouse) return 0x7F;
  // U+00A0 shows both code 0 and code 255; typed, it is the no-break space, 255.
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == character) return static_cast<std::uint8_t>(0x80 + i);
  }
  for (std::size_t i = 1; i < kLow.size(); ++i) {
    if (kLow[i] == character) return static_cast<std::uint8_t>(i);
  }
  const auto* alternative =
      std::find_if(kAlternatives.begin(), kAlternatives.end(),
                   [character](const auto& pair) { return pair.first == character; });
  if (alternative != kAlternatives.end()) return alternative->second;
  return std::nullopt;
}

Utf8Reader::Step Utf8Reader::Read(std::uint8_t byte) {
  if (remaining_ == 0) {
    // The first byte sets how many follow and the range of the next one,
    // which keeps out over-long forms, surrogates and values past U+10FFFF.
    low_ = 0x80;
    high_ = 0xBF;
    if (byte < 0x80) {
      value_ = byte;
      return Step::kCharacter;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
      remaining_ = 1;
      value_ = byte & 0x1FU;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      remaining_ = 2;
      value_ = byte & 0x0FU;
      if (byte == 0xE0) low_ = 0xA0;
      if (byte == 0xED) high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      remaining_ = 3;
      value_ = byte & 0x07U;
      if (byte == 0xF0) low_ = 0x90;
      if (byte == 0xF4) high_ = 0x8F;
    } else {
      return Step::kDropped;
    }
    return Step::kMore;
  }
  if (byte < low_ || byte > high_) {
    Reset();
    return Step::kBroken;
  }
  value_ = (value_ << 6U) | (byte & 0x3FU);
  low_ = 0x80;
  high_ = 0xBF;
  return --remaining_ > 0 ? Step::kMore : Step::kCharacter;
}

namespace {

// Calls `take` with each character of `text`; false when a byte was malformed.
template <typename Take>
bool ForEachCharacter(std::string_view text, Take take) {
  Utf8Reader reader;
  bool whole = true;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    switch (reader.Read(byte)) {
      case Utf8Reader::Step::kCharacter:
        take(reader.character());
        break;
      case Utf8Reader::Step::kMore:
        break;
      case Utf8Reader::Step::kDropped:
        whole = false;
        break;
      case Utf8Reader::Step::kBroken:
        whole = false;
        --at;  // read afresh
        break;
    }
  }
  return whole && !reader.reading();
}

}  // namespace

std::vector<std::uint8_t> Cp437FromUtf8(std::string_view text) {
  std::vector<std::uint8_t> codes;
  ForEachCharacter(text, [&](char32_t character) {
    if (const auto code = Cp437FromUnicode(character)) codes.push_back(*code);
  });
  return codes;
}

std::optional<char32_t> SoleCharacter(std::string_view text) {
  std::optional<char32_t> sole;
  int count = 0;
  const bool whole = ForEachCharacter(text, [&](char32_t character) {
    sole = character;
    ++count;
  });
  if (!whole || count != 1) return std::nullopt;
  return sole;
}

}  // namespace velmox::platform
