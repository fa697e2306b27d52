#pragma once

// Finds out, when the display is switched on, whether the terminal can show
// pixels, how large its cells are and how large an image it takes. The first
// round trip asks the kitty graphics query, the cell size (when the kernel
// does not tell it) and, last, the primary device attributes that every
// terminal answers (sixel is attribute 4). A terminal that answered the kitty
// query is asked nothing more; one that reports sixel is then asked its
// sixel colour registers and largest image (XTSMGRAPHICS), its name
// (XTVERSION) and its secondary device attributes, again ended by the
// device attributes. The name tells whether the terminal moves a shown sixel
// image with its text lines when they scroll within a scroll region: xterm
// ("XTerm(379)"), foot ("foot(1.13.1)") and mlterm (no name; secondary
// attributes 24;279;0) do, seen on screenshots of each, and are taken to
// from those versions on; a terminal not known to is taken not to. The answers come back in the
// order asked, so the device attributes mark the end of each round; both rounds together are waited
// for at most a short bound.
//
// The first round also asks about the keyboard reports the terminal offers:
// kitty's progressive keyboard protocol (its flags, CSI ? u), and xterm's
// modifyOtherKeys (XTQMODKEYS, CSI ? 4 m) and meta-sends-escape mode
// (DECRQM, CSI ? 1036 $ p). A terminal that knows none of them ignores the
// questions and answers the device attributes alone.
//
// The answers arrive on the terminal's input among whatever is typed there.
// GraphicsAnswerReader takes the answers out and hands every other byte on,
// in order, so that keys typed meanwhile are kept and no answer becomes a key.
// Every number in them is bounded before use (see DecideGraphics).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/terminal/sixel.h"
#include "platform/terminal/window_size.h"

namespace velmox::platform {

enum class GraphicsProtocol {
  kNone,   // character cells
  kKitty,  // the kitty graphics protocol
  kSixel,  // DEC sixel graphics
};

// The largest number kept from an answer; a larger one is no answer.
inline constexpr int kLargestAnswerNumber = 1'000'000;

// What the terminal said, as it said it; 0: not told.
struct GraphicsAnswers {
  bool kitty = false;
  bool kitty_frames = false;   // edits the frame of a shown image
  bool kitty_compose = false;  // copies rectangles within a frame
  bool sixel = false;
  int colour_registers = 0;
  // The largest sixel image (XTSMGRAPHICS geometry).
  int sixel_width = 0;
  int sixel_height = 0;
  // From CSI 16 t (cell) and CSI 14 t (text area).
  int cell_width = 0;
  int cell_height = 0;
  int area_width = 0;
  int area_height = 0;
  int attributes_seen = 0;  // device attributes answers: one ends each round
  // XTVERSION's text, at most GraphicsAnswerReader::kMaxAnswerLength bytes;
  // the secondary device attributes' terminal id and version (-1: not told).
  std::string name;
  int secondary_id = -1;
  int secondary_version = -1;
  // The keyboard: kitty's protocol flags, xterm's modifyOtherKeys and the
  // state of its meta-sends-escape mode (DECRPM: 1 set, 2 reset; 0 not
  // known); -1 where not told. modifyOtherKeys is -2 when told without a
  // value (its initial one).
  int keyboard_flags = -1;
  int modify_other_keys = -1;
  int meta_sends_escape = -1;
  bool operator==(const GraphicsAnswers&) const = default;
};

// What asks a terminal for unambiguous key reports, and what puts back what
// it had: empty for a terminal that answered no keyboard question.
struct KeyboardModes {
  std::string take;       // written once the alternate screen is on
  std::string give_back;  // written while it still is
  bool operator==(const KeyboardModes&) const = default;
};

// kitty's protocol where the terminal has it (every key as an escape code,
// with its modifiers, releases, the key's place and its text: flags 31,
// pushed onto the terminal's stack and popped); else modifyOtherKeys 2 and
// meta-sends-escape on, each where the terminal told its value, put back to
// that value.
KeyboardModes KeyboardModesFor(const GraphicsAnswers& answers);

// The questions of each round; the cell-size ones only when `ask_size`.
std::string GraphicsQuery(bool ask_size);
std::string SixelQuery();

class GraphicsAnswerReader {
 public:
  // Longest answer kept; a longer sequence is not an answer and is handed on.
  static constexpr std::size_t kMaxAnswerLength = 256;

  // Takes the answers out of `bytes`, appending every other byte to `typed`.
  // An answer split across calls is held until it is complete.
  void Feed(std::span<const std::uint8_t> bytes, std::string& typed);
  // Hands on whatever is held back as a possible answer (no more comes).
  void Finish(std::string& typed);

  const GraphicsAnswers& answers() const { return answers_; }

 private:
  // A string ends in ESC \: kitty's (APC G) or a device control string.
  enum class State { kGround, kEscape, kCsi, kKittyStart, kString, kStringEnd };
  void Step(std::uint8_t byte, std::string& typed);
  // Hands on the bytes held and starts again from `byte`.
  void Reject(std::uint8_t byte, std::string& typed);
  void FinishCsi(char final_byte, std::string& typed);
  void FinishKitty();
  void FinishDcs(std::string& typed);

  State state_ = State::kGround;
  bool kitty_string_ = false;
  std::string held_;
  GraphicsAnswers answers_;
};

// What to draw with, from the answers: kitty first, then sixel with at least
// 256 colour registers (or none told), else character cells.
GraphicsProtocol ChooseProtocol(const GraphicsAnswers& answers);

// What a sixel terminal is known to do with the images it shows.
struct SixelTerminal {
  // It moves a shown image with its text lines in a scroll region.
  bool moves_with_lines = false;
  // The images sent over the picture before it is sent whole again:
  // kMostSixelImages, for mlterm's limit, where no more is known to work;
  // xterm showed 5,000 small images and the large one beneath them here.
  int most_images = kMostSixelImages;
  bool operator==(const SixelTerminal&) const = default;
};
inline constexpr int kMostXtermSixelImages = 4096;

// The sixel terminal, from what it answered (see above).
SixelTerminal SixelTerminalOf(const GraphicsAnswers& answers);

// Inside tmux or GNU screen, which answer for themselves and do not pass
// images on unless told to.
bool InsideMultiplexer();

// Cells of 1 to 256 pixels each way are believed; sides of at most 65,535
// pixels, as the kernel's fields hold.
inline constexpr int kLargestCell = 256;
inline constexpr int kLargestSide = 65'535;
// A sixel terminal that does not tell its largest image is held to this.
inline constexpr int kDefaultSixelSide = 1000;

struct CellSize {
  int width = 0;  // pixels; 0 when unknown
  int height = 0;
};

// The cell size from the kernel's pixels, when they give one within bounds.
CellSize KernelCellSize(const KernelSize& size);

struct GraphicsDetection {
  GraphicsProtocol protocol = GraphicsProtocol::kNone;
  bool kitty_frames = false;
  bool kitty_compose = false;
  SixelTerminal sixel;
  int cell_width = 0;  // 1 to 256 pixels; 0 when unknown (then no picture)
  int cell_height = 0;
  // The largest image the terminal takes, 1 to 65,535 pixels per side.
  int image_limit_width = kLargestSide;
  int image_limit_height = kLargestSide;
  // Every round was answered to its end in time; else answers may come late.
  bool answered = false;
  KeyboardModes keyboard;
  // The terminal answered as kitty or xterm do (kitty's graphics or
  // keyboard query, or xterm's modifyOtherKeys): it keeps a stack of
  // titles, so a note may stand in its title and the title be put back.
  bool title_stack = false;
  std::string typed;  // bytes typed meanwhile, in order
};

// The detection from what the terminal answered and the kernel's size, each
// number within its bounds (anything else ignored: the kernel's cell, or no
// picture). `typed` and `answered` are left to the caller.
GraphicsDetection DecideGraphics(const GraphicsAnswers& answers, const KernelSize& size);

// Asks the terminal on `fd` (writable and readable) and waits at most
// `timeout` in all for the answers.
GraphicsDetection DetectGraphics(int fd, std::chrono::milliseconds timeout);

}  // namespace velmox::platform
