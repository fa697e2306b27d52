/*
 * Drives the console and numeric routines from one function: title, key wait, clear, then a loop
 * of poll, two random draws, clock wait and print. The poll opens each turn, so a key pressed
 * during the clock wait is noticed only after that turn's character is printed. Each stage first
 * stores its call site with the frame, where a run error report reads it, so a stage and its
 * SetCallSite must move together. A key in the loop leads to EndProgram, which leaves by throwing.
 */
#include "demo/velmox_module.h"

#include <array>
#include <string_view>

#include "console/keyboard_poll.h"
#include "console/string.h"
#include "console/text_output.h"
#include "console/text_screen.h"
#include "frame/frame.h"
#include "numeric/arithmetic.h"
#include "numeric/clock.h"
#include "numeric/random_source.h"
#include "numeric/reals.h"

namespace velmox::demo {

namespace {

using console::Codes;
using numeric::CompareReals;
using numeric::FloorReal;
using numeric::Ordering;

constexpr float kDrawScale = 299.0F;
constexpr float kHighestPick = 255.0F;
constexpr float kLowestCode = 32.0F;
constexpr float kTenthsPerSecond = 10.0F;

// Offsets in the module's code just after each call, as a report names them.
constexpr std::uint16_t kAfterSetScreenMode = 0x0041;
constexpr std::uint16_t kAfterTitleColour = 0x004D;
constexpr std::uint16_t kAfterTitle = 0x00C8;
constexpr std::uint16_t kAfterTitleWait = 0x00E1;
constexpr std::uint16_t kAfterClear = 0x00EA;
constexpr std::uint16_t kAfterLoopPoll = 0x0103;
constexpr std::uint16_t kAfterColourPick = 0x0131;
constexpr std::uint16_t kAfterCodePick = 0x0178;
constexpr std::uint16_t kAfterColour = 0x0187;
constexpr std::uint16_t kAfterPace = 0x01D0;
constexpr std::uint16_t kAfterPrint = 0x01EF;
constexpr std::uint16_t kAfterEnd = 0x01F4;

constexpr std::array<std::string_view, 9> kTitle = {
    "", "    V E L M O T R I X O B U S K E P", "              D E M O",
    "", "    V E L M O X   E N G I N E E R S", "          F R E E W A R E",
    "", "    P R E S S   A N Y   B U T T O N", "       T O   C O N T I N U E",
};

// The exact product of a single and a single constant, floored, kept as a
// single: whole numbers far below 2^24 are exact in it.
float FlooredProduct(float value, float scale) {
  return numeric::ToSingle(FloorReal(numeric::Multiply(value, scale)));
}

bool NoKey(const console::String& polled) {
  static const console::String empty_string;
  // Also true for a key that the poll took and dropped, so such a key neither ends the title wait
  // nor stops the loop.
  return console::StringEquals(polled, empty_string);
}

}  // namespace

void RunVelmoxModule() {
  float colourPick = 0;  // NOLINT(readability-identifier-naming)
  float codePick = 0;    // NOLINT(readability-identifier-naming)
  float tenthsMark = 0;  // NOLINT(readability-identifier-naming)

  frame::SetCallSite(kAfterSetScreenMode);
  console::SetScreenMode({13});
  frame::SetCallSite(kAfterTitleColour);
  console::SetTextColour({14});
  frame::SetCallSite(kAfterTitle);
  for (const std::string_view line : kTitle) console::PrintLine(Codes(line));

  frame::SetCallSite(kAfterTitleWait);
  while (NoKey(console::KeyPoll())) {
  }
  frame::SetCallSite(kAfterClear);
  console::ClearScreen();

  for (;;) {
    frame::SetCallSite(kAfterLoopPoll);
    if (!NoKey(console::KeyPoll())) break;

    frame::SetCallSite(kAfterColourPick);
    do {
      // Scaling by 299 can overshoot 255, and such draws are repeated: 0.5 gives 149 and stays,
      // 0.9 gives 269 and is drawn again.
      colourPick = FlooredProduct(numeric::NextRandom(), kDrawScale);
    } while (CompareReals(colourPick, kHighestPick) == Ordering::kGreater);

    frame::SetCallSite(kAfterCodePick);
    do {
      // Codes below 32 are control codes to the console, so this draw has a lower limit too: 0.1
      // gives 29 and is repeated.
      codePick = FlooredProduct(numeric::NextRandom(), kDrawScale);
    } while (CompareReals(codePick, kHighestPick) == Ordering::kGreater ||
             CompareReals(codePick, kLowestCode) == Ordering::kLess);

    frame::SetCallSite(kAfterColour);
    console::SetTextColour({numeric::RoundToInt16(colourPick)});

    frame::SetCallSite(kAfterPace);
    tenthsMark = FlooredProduct(numeric::TimeOfDay(), kTenthsPerSecond);
    // Waits for the tenth to change, not for a full tenth to pass: at 12.34 the mark is 123, and
    // the loop leaves once the clock reaches 12.4. Testing for equality also ends the wait if the
    // clock drops back to a smaller value.
    while (CompareReals(FloorReal(numeric::Multiply(numeric::TimeOfDay(), kTenthsPerSecond)),
                        tenthsMark) == Ordering::kEqual) {
    }

    frame::SetCallSite(kAfterPrint);
    // CharString ends the run for a code above 255, which the redraw rules out. With 40 columns, a
    // character due at column 41 gets a line end first.
    console::PrintText(console::CharString(numeric::RoundToInt16(codePick)));
  }

  frame::SetCallSite(kAfterEnd);
  frame::EndProgram();
}

}  // namespace velmox::demo
