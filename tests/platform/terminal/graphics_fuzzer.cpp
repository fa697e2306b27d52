// libFuzzer target for the reader of the terminal's answers to the graphics
// query, and for what is made of the answers: the bounded cell size and
// image limit, and the picture's place on the terminal. The input is the
// kernel's size (four 16-bit numbers: columns, rows, pixels across and down),
// then steps: a header byte whose high bit picks an answer made from the next
// bytes (its kind in the low three bits, its numbers three bytes each; the
// last kind is one of three answers by its second number) or
// else bytes as typed (as many as the low nibble says).
//
// Besides the sanitizers' findings (an overflow in the arithmetic is one), it
// stops on a broken promise: the same bytes read whole, step by step or one at
// a time give the same answers and the same typed bytes; the typed bytes are
// the input's own, in order; when nothing typed holds an ESC they are exactly
// what was typed, and the answers are what was answered; every number handed
// on lies within its bounds, and the picture within the terminal.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/graphics_detect.h"
#include "platform/terminal/picture.h"

namespace {

using velmox::platform::DecideGraphics;
using velmox::platform::GraphicsAnswerReader;
using velmox::platform::GraphicsAnswers;
using velmox::platform::GraphicsDetection;
using velmox::platform::GraphicsProtocol;
using velmox::platform::KernelSize;
using velmox::platform::kLargestAnswerNumber;
using velmox::platform::kLargestCell;
using velmox::platform::kLargestSide;
using velmox::platform::PlacePicture;
using velmox::platform::TerminalSize;

void Check(bool promise) {
  if (!promise) __builtin_trap();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ == size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int Number16() { return Byte() | (Byte() << 8); }
  // Up to about two million: past the largest number an answer may hold.
  int Number() { return Byte() | (Byte() << 8) | ((Byte() & 0x1F) << 16); }
  std::span<const std::uint8_t> Bytes(std::size_t count) {
    count = std::min(count, size_ - at_);
    const std::span<const std::uint8_t> bytes(data_ + at_, count);
    at_ += count;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Expected {
  std::string typed;
  GraphicsAnswers answers;
};

// One answer of the kind `kind`, and what the reader must make of it.
std::string Answer(int kind, Input& input, Expected& expected) {
  const int a = input.Number();
  const int b = input.Number();
  // Registers have one number, the others two.
  const bool fit = a <= kLargestAnswerNumber && (kind == 1 || b <= kLargestAnswerNumber);
  GraphicsAnswers& answers = expected.answers;
  std::string answer;
  switch (kind) {
    case 0:  // device attributes with sixel
      answer = "\x1b[?" + std::to_string(a) + ";" + std::to_string(b) + ";4c";
      if (fit) {
        ++answers.attributes_seen;
        answers.sixel = true;
      }
      break;
    case 1:  // sixel colour registers
      answer = "\x1b[?1;0;" + std::to_string(a) + "S";
      if (fit) answers.colour_registers = a;
      break;
    case 2:    // largest sixel image: width ; height
    case 3:    // cell size: height ; width
    case 4: {  // text area: height ; width
      constexpr std::array<const char*, 3> kStarts = {"\x1b[?2;0;", "\x1b[6;", "\x1b[4;"};
      const std::array<std::pair<int*, int*>, 3> told = {{
          {&answers.sixel_width, &answers.sixel_height},
          {&answers.cell_height, &answers.cell_width},
          {&answers.area_height, &answers.area_width},
      }};
      const int item = kind - 2;
      answer =
          kStarts[item] + std::to_string(a) + ";" + std::to_string(b) + (item == 0 ? "S" : "t");
      if (fit) {
        *told[item].first = a;
        *told[item].second = b;
      }
      break;
    }
    case 5:    // kitty, one of its three images or another, yes or no
    case 6: {  // kitty, any image number
      const int image = kind == 5 ? 31 + a % 4 : a;
      const bool ok = (b & 1) != 0;
      answer = "\x1b_Gi=" + std::to_string(image) + (ok ? ";OK" : ";ENOENT:no") + "\x1b\\";
      if (image == 31) answers.kitty = ok;
      if (image == 32) answers.kitty_frames = ok;
      if (image == 33) answers.kitty_compose = ok;
      break;
    }
    default:  // by the second number: device attributes without sixel, a
              // name, or the secondary device attributes (id b / 3, version a)
      if (b % 3 == 1) {
        answer = "\x1bP>|XTerm(" + std::to_string(a) + ")\x1b\\";
        answers.name = "XTerm(" + std::to_string(a) + ")";
      } else if (b % 3 == 2) {
        answer = "\x1b[>" + std::to_string(b / 3) + ";" + std::to_string(a) + ";0c";
        if (a <= kLargestAnswerNumber && b / 3 <= kLargestAnswerNumber) {
          answers.secondary_id = b / 3;
          answers.secondary_version = a;
        } else {
          expected.typed += answer;
        }
      } else {
        answer = "\x1b[?62c";
        ++answers.attributes_seen;
      }
      break;
  }
  // Not an answer: handed on as typed.
  if (!fit && kind <= 4) expected.typed += answer;
  return answer;
}

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

bool Subsequence(const std::string& part, const std::string& whole) {
  std::size_t at = 0;
  for (const char c : whole) {
    if (at < part.size() && part[at] == c) ++at;
  }
  return at == part.size();
}

void CheckPlacement(const GraphicsDetection& found, const KernelSize& kernel) {
  const bool cell_known = found.cell_width != 0 || found.cell_height != 0;
  Check(!cell_known || (found.cell_width >= 1 && found.cell_width <= kLargestCell &&
                        found.cell_height >= 1 && found.cell_height <= kLargestCell));
  Check(cell_known || found.protocol == GraphicsProtocol::kNone);
  Check(found.image_limit_width >= 1 && found.image_limit_width <= kLargestSide);
  Check(found.image_limit_height >= 1 && found.image_limit_height <= kLargestSide);
  const TerminalSize size{kernel.columns, kernel.rows};
  const auto placement =
      PlacePicture(size, found.cell_width, found.cell_height, {}, found.sixel.moves_with_lines);
  if (!placement) return;
  Check(cell_known);
  const std::int64_t room_width = std::int64_t{size.columns} * found.cell_width;
  const std::int64_t room_height = std::int64_t{size.rows - 1} * found.cell_height;
  Check(placement->width >= velmox::platform::kLeastPictureWidth);
  Check(placement->height >= velmox::platform::kLeastPictureHeight);
  Check(placement->column >= 0 && placement->row >= 0);
  Check(std::int64_t{placement->column} * found.cell_width + placement->width <= room_width);
  Check(std::int64_t{placement->row} * found.cell_height + placement->height <= room_height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  KernelSize kernel;
  kernel.columns = input.Number16();
  kernel.rows = input.Number16();
  kernel.x_pixels = input.Number16();
  kernel.y_pixels = input.Number16();
  std::vector<std::string> steps;
  Expected expected;
  bool exact = true;  // nothing typed could join an answer
  while (!input.empty()) {
    const std::uint8_t header = input.Byte();
    if ((header & 0x80) != 0) {
      steps.push_back(Answer(header & 0x07, input, expected));
    } else {
      const auto typed = input.Bytes(header & 0x0F);
      steps.emplace_back(typed.begin(), typed.end());
      expected.typed += steps.back();
      exact = exact && std::find(typed.begin(), typed.end(), 0x1B) == typed.end();
    }
  }
  std::string all;
  for (const std::string& step : steps) all += step;

  GraphicsAnswerReader whole;
  std::string whole_typed;
  whole.Feed(Span(all), whole_typed);
  whole.Finish(whole_typed);
  GraphicsAnswerReader stepwise;
  std::string stepwise_typed;
  for (const std::string& step : steps) stepwise.Feed(Span(step), stepwise_typed);
  stepwise.Finish(stepwise_typed);
  GraphicsAnswerReader bytewise;
  std::string bytewise_typed;
  for (std::size_t i = 0; i < all.size(); ++i)
    bytewise.Feed(Span(all).subspan(i, 1), bytewise_typed);
  bytewise.Finish(bytewise_typed);

  Check(whole_typed == stepwise_typed && whole_typed == bytewise_typed);
  Check(whole.answers() == stepwise.answers() && whole.answers() == bytewise.answers());
  Check(Subsequence(whole_typed, all));
  if (exact) {
    Check(whole_typed == expected.typed);
    Check(whole.answers() == expected.answers);
  }
  CheckPlacement(DecideGraphics(whole.answers(), kernel), kernel);
  return 0;
}
