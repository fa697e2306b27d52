#pragma once

// The escape sequences that the terminal displays write, built in one place:
// decimal numbers, control sequences (CSI), device control strings (DCS, the
// sixel images) and application program commands (APC, kitty's graphics),
// and the fixed sequences that take the screen over and give it back, clear
// it, delete the picture and ask how the terminal shows pixels. Every number
// is written in decimal without sign; a negative one is written as 0, which
// no caller means to send.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/pc/cp437.h"

namespace velmox::platform {

inline constexpr std::string_view kCsi = "\x1b[";
inline constexpr std::string_view kDcs = "\x1bP";
inline constexpr std::string_view kApc = "\x1b_";
// The string terminator that ends a DCS or an APC.
inline constexpr std::string_view kSt = "\x1b\\";

// The terminal display's screen. Taking it over: the alternate screen (the
// cursor saved with the main screen), cursor hidden, default pen,
// whole-screen scrolling, cleared.
inline constexpr std::string_view kTakeOver = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[r\x1b[H\x1b[2J";
// Default pen and whole-screen scrolling while still on the alternate screen
// (setting the scrolling region homes the cursor); the modes reset that
// follows leaves it, which puts back the main screen as it was, cursor and
// all. The screen is cleared first: a terminal with no alternate screen (GNU
// screen as it comes, the Linux console) ignores the switches, and would
// keep the picture after the run; where there is one, only the alternate
// screen is cleared.
inline constexpr std::string_view kLeaveDrawing = "\x1b[0m\x1b[r\x1b[2J";
inline constexpr std::string_view kCursorShown = "\x1b[?25h";

// The character cells: the default pen; cleared in the terminal's own
// colours; the whole screen as the scrolling region again (the cursor goes
// to the top left).
inline constexpr std::string_view kDefaultPen = "\x1b[0m";
inline constexpr std::string_view kClearInDefaultPen = "\x1b[0m\x1b[2J";
inline constexpr std::string_view kWholeScreenScrolls = "\x1b[r";

// The picture: the cells around it black (xterm colour 16), then the
// default pen; and kitty's deletion of every image on the screen, their data
// freed.
inline constexpr std::string_view kBlackScreen = "\x1b[0;48;5;16m\x1b[2J\x1b[0m";
// The pen whose background is the picture's black: the lines a scroll brings
// in beside the picture take it.
inline constexpr std::string_view kBlackPen = "\x1b[0;48;5;16m";
inline constexpr std::string_view kKittyDeleteAll = "\x1b_Ga=d,d=A,q=2\x1b\\";

// The questions that find out how the terminal shows pixels. The kitty
// query (image 31), then whether the terminal edits frames in place (image
// 32) and composes rectangles within a frame (image 33): small images made
// for the question and deleted after it. Each answer names its image.
inline constexpr std::string_view kKittyQuery =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b_Ga=t,i=32,s=1,v=1,f=24,q=2;AAAA\x1b\\"
    "\x1b_Ga=f,i=32,r=1,s=1,v=1,f=24;AAAA\x1b\\"
    "\x1b_Ga=t,i=33,s=2,v=1,f=24,q=2;AAAAAAAA\x1b\\"
    "\x1b_Ga=c,i=33,r=1,c=1,w=1,h=1,x=1,C=1\x1b\\"
    "\x1b_Ga=d,d=I,i=32,q=2\x1b\\\x1b_Ga=d,d=I,i=33,q=2\x1b\\";
// XTSMGRAPHICS: read the number of sixel colour registers, and the largest
// sixel image the terminal allows (action 4: its largest at any window size;
// action 1 would read the largest at the window's size then, which xterm
// holds to its window, too small once the window grows).
inline constexpr std::string_view kSixelQuestions = "\x1b[?1;1;0S\x1b[?2;4;0S";
// The terminal's name and version (XTVERSION: DCS > | text ST) and its
// secondary device attributes (CSI > id ; version ; 0 c), which tell the
// terminals that move a shown sixel image with their text lines.
inline constexpr std::string_view kNameQuestions = "\x1b[>0q\x1b[>c";
// The cell size in pixels, and the text area in pixels.
inline constexpr std::string_view kSizeQuery = "\x1b[16t\x1b[14t";
// The keyboard questions: kitty's protocol flags, xterm's modifyOtherKeys,
// and whether its Meta key sends ESC (private mode 1036).
inline constexpr std::string_view kKeyboardQuery = "\x1b[?u\x1b[?4m\x1b[?1036$p";
// kitty's keyboard protocol: pushes flags 31 (disambiguate (1), event types
// (2), alternate keys (4), every key as an escape code (8), the text (16)),
// and pops them.
inline constexpr std::string_view kKittyKeysPush = "\x1b[>31u";
inline constexpr std::string_view kKittyKeysPop = "\x1b[<u";
// xterm's modifyOtherKeys 2 (every modifier with every ordinary key), and
// the start of setting it back (a value, or none for the default, then 'm').
inline constexpr std::string_view kModifyOtherKeysAll = "\x1b[>4;2m";
inline constexpr std::string_view kModifyOtherKeysBack = "\x1b[>4";
// xterm's private mode 1036, the Meta key sends ESC: set, reset.
inline constexpr std::string_view kMetaSendsEscape = "\x1b[?1036h";
inline constexpr std::string_view kMetaSendsNoEscape = "\x1b[?1036l";
// Primary device attributes, answered by every terminal, so asked last.
inline constexpr std::string_view kAttributesQuery = "\x1b[c";

// xterm's title stack, which kitty keeps too: push the window and icon
// titles (CSI 22 ; 0 t), pop them back (CSI 23 ; 0 t). A pop with nothing
// pushed does nothing.
inline constexpr std::string_view kTitlePush = "\x1b[22;0t";
inline constexpr std::string_view kTitlePop = "\x1b[23;0t";
// The window title: OSC 2 ; text, ended by the string terminator.
inline constexpr std::string_view kOsc = "\x1b]";
// The most bytes of a title note: a line's worth.
inline constexpr std::size_t kMostTitleBytes = 200;

// The window title `text`, with only what a title can show: printable
// ASCII and whole UTF-8 characters from U+00A0 on, at most kMostTitleBytes
// of them. Control characters (C0, DEL, C1 in either form) and stray bytes
// are left out, so that no byte of `text` can end the title or start a
// sequence of its own.
inline std::string WindowTitle(std::string_view text) {
  std::string out(kOsc);
  out += "2;";
  const std::size_t start = out.size();
  Utf8Reader reader;
  std::size_t begun = 0;  // where the character being read began
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (!reader.reading()) begun = i;
    Utf8Reader::Step step = reader.Read(byte);
    if (step == Utf8Reader::Step::kBroken) {
      begun = i;
      step = reader.Read(byte);
    }
    if (step != Utf8Reader::Step::kCharacter) continue;
    const char32_t character = reader.character();
    if (character < 0x20 || (character >= 0x7F && character < 0xA0)) continue;
    const std::size_t length = i + 1 - begun;
    if (out.size() - start + length > kMostTitleBytes) break;
    out.append(text.substr(begun, length));
  }
  out += kSt;
  return out;
}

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
