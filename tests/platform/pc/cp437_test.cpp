/*
 * Checks the mapping between code page 437 and Unicode in both directions, and the UTF-8 decoding
 * that feeds it. Loops over whole ranges test general properties, such as the round trip, while
 * tables pin single characters, since a consistent but wrong mapping would pass the loops. The
 * UTF-8 tests cover whole texts, single bytes with the reader's state between them, and texts of
 * exactly one character.
 */
#include "platform/pc/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velmox::platform {
namespace {

// The loop starts at 1 because code 0 cannot come back: it shows as U+00A0, which returns FFh.
TEST(Cp437, EveryCodeButTheTwoBlanksComesBackFromItsGlyph) {
  // Codes 0 and FFh both show as U+00A0; typed, that is FFh, the no-break space.
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Cp437FromUnicode(Cp437ToUnicode(static_cast<std::uint8_t>(code))), code);
  }
  EXPECT_EQ(Cp437ToUnicode(0x00), U'\u00A0');
  EXPECT_EQ(Cp437ToUnicode(0xFF), U'\u00A0');
  EXPECT_EQ(Cp437FromUnicode(U'\u00A0'), 0xFF);
}

TEST(Cp437, GlyphsAreNeverControlCharactersAndAllButTheBlanksDiffer) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const char32_t c = Cp437ToUnicode(static_cast<std::uint8_t>(code));
    SCOPED_TRACE(code);
    EXPECT_GE(c, U' ');
    EXPECT_FALSE(c >= 0x7F && c < 0xA0) << "DEL and the C1 controls";
    // Code 0 has already put U+00A0 in the set, so FFh, the other blank, would count as a repeat.
    if (code != 0xFF) {
      EXPECT_TRUE(seen.insert(c).second) << "shown by two codes";
    }
  }
}

// Stops before 0x7F, whose glyph is the house and not a character of ASCII.
TEST(Cp437, PrintableAsciiIsItselfBothWays) {
  for (char32_t c = 0x20; c < 0x7F; ++c) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(c)), c);
    EXPECT_EQ(Cp437FromUnicode(c), c);
  }
}

TEST(Cp437, GraphicGlyphsOfTheControlCodesAndTheHouse) {
  struct Glyph {
    std::uint8_t code;
    char32_t shown;
  };
  for (const Glyph g : {Glyph{0x01, U'\u263A'}, Glyph{0x07, U'\u2022'}, Glyph{0x0D, U'\u266A'},
                        Glyph{0x1B, U'\u2190'}, Glyph{0x1F, U'\u25BC'}, Glyph{0x7F, U'\u2302'},
                        Glyph{0x80, U'\u00C7'}, Glyph{0xB0, U'\u2591'}, Glyph{0xDB, U'\u2588'},
                        Glyph{0xE1, U'\u00DF'}, Glyph{0xFE, U'\u25A0'}}) {
    // Braced to int so that a failure prints the code as a number and not as a character.
    EXPECT_EQ(Cp437ToUnicode(g.code), g.shown) << int{g.code};
  }
}

// The two directions differ here: code 07h shows a bullet, yet the control character U+0007 gives
// no code.
TEST(Cp437, ControlCharactersAndUnknownCharactersHaveNoCode) {
  for (const char32_t c : {U'\0', U'\x07', U'\x1B', U'\x7F', U'\x85', U'\u20AC', U'\U0001F600'}) {
    EXPECT_FALSE(Cp437FromUnicode(c).has_value()) << static_cast<std::uint32_t>(c);
  }
  // Two characters share one code: E1h shows as U+00DF, but U+03B2 is accepted for it as well.
  EXPECT_EQ(Cp437FromUnicode(U'\u03B2'), 0xE1) << "beta typed for sharp s";
}

// Bad input is dropped and decoding goes on. In "\xC3x" the x cannot continue the character, so it
// is read afresh as a character of its own.
TEST(Utf8, TakesTheShortestFormOfEachCharacterOnly) {
  struct Case {
    std::string text;
    std::vector<std::uint8_t> codes;
  };
  for (const Case& c : std::vector<Case>{
           {"a\xC3\xA9\xE2\x96\x88", {'a', 0x82, 0xDB}},
           {"\xE2\x8C\x82", {0x7F}},      // the house, three bytes
           {"\xC0\xAF/", {'/'}},          // over-long '/': two bytes dropped
           {"\xE0\x80\xAF", {}},          // over-long, three bytes
           {"\xED\xA0\x80", {}},          // a surrogate
           {"\xF4\x90\x80\x80", {}},      // past U+10FFFF
           {"\xF0\x9F\x98\x80x", {'x'}},  // an emoji: no code page 437 code
           {"\xC3x", {'x'}},              // broken: the breaking byte counts
           {"\xE2\x96", {}},              // cut off at the end
           {"\xA9\xFF\xFEz", {'z'}},      // bytes that begin nothing
           {"\xC2\xA0", {0xFF}},          // the no-break space
       }) {
    EXPECT_EQ(Cp437FromUtf8(c.text), c.codes) << c.text;
  }
}

TEST(Utf8, ReadsAByteAtATime) {
  Utf8Reader reader;
  EXPECT_EQ(reader.Read(0xE2), Utf8Reader::Step::kMore);
  EXPECT_TRUE(reader.reading());
  EXPECT_EQ(reader.Read(0x96), Utf8Reader::Step::kMore);
  // E2 96 88 carries the bits 2h, 16h and 08h: 2000h + 580h + 8h = 2588h.
  EXPECT_EQ(reader.Read(0x88), Utf8Reader::Step::kCharacter);
  EXPECT_EQ(reader.character(), U'\u2588');
  EXPECT_FALSE(reader.reading());
  EXPECT_EQ(reader.Read(0xE0), Utf8Reader::Step::kMore);
  // E0 9F would encode a value below U+0800, for which two bytes are enough, so it is refused at
  // the second byte.
  EXPECT_EQ(reader.Read(0x9F), Utf8Reader::Step::kBroken) << "E0 needs A0 or more";
  EXPECT_FALSE(reader.reading());
  // The broken sequence was given up, so this continuation byte belongs to nothing and is dropped
  // rather than called broken.
  EXPECT_EQ(reader.Read(0x80), Utf8Reader::Step::kDropped);
  EXPECT_EQ(reader.Read('q'), Utf8Reader::Step::kCharacter);
  EXPECT_EQ(reader.character(), U'q');
}

// The whole text must be one character: "a\xFF" is refused although a valid character comes first,
// and so are empty, cut-off and over-long texts.
TEST(Utf8, TheSoleCharacterOfAText) {
  EXPECT_EQ(SoleCharacter("a"), U'a');
  EXPECT_EQ(SoleCharacter("\xC3\xB6"), U'\u00F6');
  EXPECT_EQ(SoleCharacter(""), std::nullopt);
  EXPECT_EQ(SoleCharacter("Enter"), std::nullopt);
  EXPECT_EQ(SoleCharacter("\xC3"), std::nullopt);
  EXPECT_EQ(SoleCharacter("\xC0\xAF"), std::nullopt);
  EXPECT_EQ(SoleCharacter("a\xFF"), std::nullopt);
}

}  // namespace
}  // namespace velmox::platform
