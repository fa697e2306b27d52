#pragma once

// Finds out, in one round trip when the display is switched on, whether the
// terminal can show pixels and how large its cells are: the kitty graphics
// query, the sixel colour registers, the cell size and, last, the primary
// device attributes that every terminal answers (sixel is attribute 4). The
// answers come back in the order asked, so the device attributes mark the
// end; a terminal that answers nothing is waited for at most a short bound.
//
// The answers arrive on the terminal's input among whatever is typed there.
// GraphicsAnswerReader takes the answers out and hands every other byte on,
// in order, so that keys typed meanwhile are kept and no answer becomes a key.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmox::platform {

enum class GraphicsProtocol {
  kNone,   // character cells
  kKitty,  // the kitty graphics protocol
  kSixel,  // DEC sixel graphics
};

struct GraphicsAnswers {
  bool kitty = false;
  bool kitty_frames = false;   // edits the frame of a shown image
  bool kitty_compose = false;  // copies rectangles within a frame
  bool sixel = false;
  int colour_registers = 0;  // 0: not told
  // From CSI 16 t (cell) and CSI 14 t (text area); 0: not told.
  int cell_width = 0;
  int cell_height = 0;
  int area_width = 0;
  int area_height = 0;
  bool attributes_seen = false;  // the last answer is in
};

// The queries to write; the cell-size queries only when `ask_size`.
std::string GraphicsQuery(bool ask_size);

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
  bool done() const { return answers_.attributes_seen; }

 private:
  enum class State { kGround, kEscape, kCsi, kKittyStart, kKitty, kKittyEnd };
  void Step(std::uint8_t byte, std::string& typed);
  // Hands on the bytes held and starts again from `byte`.
  void Reject(std::uint8_t byte, std::string& typed);
  void FinishCsi(char final_byte, std::string& typed);

  State state_ = State::kGround;
  std::string held_;
  GraphicsAnswers answers_;
};

// What to draw with, from the answers: kitty first, then sixel with at least
// 256 colour registers (or none told), else character cells.
GraphicsProtocol ChooseProtocol(const GraphicsAnswers& answers);

// Inside tmux or GNU screen, which answer for themselves and do not pass
// images on unless told to.
bool InsideMultiplexer();

struct GraphicsDetection {
  GraphicsProtocol protocol = GraphicsProtocol::kNone;
  bool kitty_frames = false;
  bool kitty_compose = false;
  int cell_width = 0;  // pixels; 0 when unknown
  int cell_height = 0;
  std::string typed;  // bytes typed meanwhile, in order
};

// Asks the terminal on `fd` (writable and readable) and waits at most
// `timeout` for the answers.
GraphicsDetection DetectGraphics(int fd, std::chrono::milliseconds timeout);

}  // namespace velmox::platform
