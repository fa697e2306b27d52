/*
 * Asks the terminal on a descriptor how it shows pixels and reports its keyboard modes, and turns
 * what comes back into a drawing protocol, a cell size and the sequences that switch the key
 * reports. DetectGraphics drives it: Ask writes a query and feeds what it reads to a
 * GraphicsAnswerReader, a byte-by-byte state machine that records answers and passes all other
 * bytes on as typed text, in order. Each query ends with the device attributes question, whose
 * answer closes the round. One time budget covers both rounds. DecideGraphics and KeyboardModesFor
 * then work from the recorded answers alone, with no further input or output.
 */
#include "platform/terminal/graphics_detect.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/descriptor_wait.h"
#include "platform/linux/environment.h"
#include "platform/linux/write_all.h"
#include "platform/terminal/escape.h"

namespace velmox::platform {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
// The images of the kitty query (kKittyQuery) that its answers name.
constexpr int kQueryImage = 31;
constexpr int kFramesImage = 32;
constexpr int kComposeImage = 33;
// The items of XTSMGRAPHICS (kSixelQuestions) and of the size reports
// (kSizeQuery).
constexpr int kRegistersItem = 1;
constexpr int kGeometryItem = 2;
constexpr int kAreaReport = 4;
constexpr int kCellReport = 6;
constexpr int kModifyOtherKeys = 4;
constexpr int kMetaSendsEscapeMode = 1036;
// The two mode report values on which KeyboardModesFor acts; with any other value it leaves the
// Meta mode alone.
constexpr int kModeSet = 1;
constexpr int kModeReset = 2;
// What the device attributes (kAttributesQuery) name sixel by.
constexpr int kSixelAttribute = 4;
// A terminal that reports fewer colour registers is not given sixel images: mode 13h shows up to
// 256 colours at once.
constexpr int kLeastRegisters = 256;

// The numbers of "a;b;c"; false when anything else is in it.
bool Numbers(std::string_view text, std::vector<int>& values) {
  // Starting with one zero means `values` is never empty, so callers may read values[0], and a
  // missing number counts as 0: "1;;5" gives 1, 0, 5. Text without a single digit, such as "" or
  // ";", still fails.
  values.assign(1, 0);
  bool any = false;
  for (const char c : text) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      values.back() = values.back() * 10 + (c - '0');
      // Checked after every digit, so the next multiplication starts from at most
      // kLargestAnswerNumber; that limit must stay low enough for ten times it plus 9 to fit an
      // int.
      if (values.back() > kLargestAnswerNumber) return false;
      any = true;
    } else {
      return false;
    }
  }
  return any;
}

bool CellInBounds(int pixels) { return pixels >= 1 && pixels <= kLargestCell; }
bool SideInBounds(int pixels) { return pixels >= 1 && pixels <= kLargestSide; }

// Writes `query` and reads the answers until `reader` has seen `rounds`
// device attributes answers in all, or the time `left` is spent (what the
// waits took is taken off it). Whether it has.
bool Ask(int fd, std::string_view query, int rounds, std::chrono::nanoseconds& left,
         GraphicsAnswerReader& reader, std::string& typed) {
  // A failed write gets no answer; the display's own writes report a lost
  // terminal.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(query.data());
  WriteAll(fd, std::span(bytes, query.size()), nullptr);
  std::array<std::uint8_t, 256> buffer{};
  // The count runs over the reader's whole life, not per query, so the second query has to wait
  // for a total of 2.
  while (reader.answers().attributes_seen < rounds) {
    if (left <= std::chrono::nanoseconds::zero()) return false;
    // A signal that cuts the wait short leaves the rest of the time.
    if (WaitWithinBudget({fd}, left) == 0) continue;
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    // An interrupted or empty read goes back to the time check; end of file and other errors end
    // the asking.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    // One read may hold key presses before, between or after the answers; the whole of it is fed,
    // so keys behind the closing answer are kept as well.
    reader.Feed(std::span(buffer.data(), static_cast<std::size_t>(got)), typed);
  }
  return true;
}

}  // namespace

// The attributes question must stay last: a terminal answers in order, so by the time that answer
// arrives, the ones it gives to the earlier questions have been read.
std::string GraphicsQuery(bool ask_size) {
  std::string query(kKittyQuery);
  if (ask_size) query += kSizeQuery;
  query += kKeyboardQuery;
  query += kAttributesQuery;
  return query;
}

std::string SixelQuery() { return std::string(kSixelQuestions).append(kAttributesQuery); }

// The state and the held bytes outlast the call, so an answer split between two reads is still
// recognised.
void GraphicsAnswerReader::Feed(std::span<const std::uint8_t> bytes, std::string& typed) {
  for (const std::uint8_t byte : bytes) Step(byte, typed);
}

// A sequence still incomplete when the asking ends, such as a lone press of Esc, is handed over as
// typed text instead of being lost.
void GraphicsAnswerReader::Finish(std::string& typed) {
  typed += held_;
  held_.clear();
  state_ = State::kGround;
}

// The state returns to ground before `byte` is stepped again, so this recurses only once, and an
// ESC that breaks one sequence can start the next: of ESC ESC [, the first ESC becomes typed text
// and the second opens a control sequence.
void GraphicsAnswerReader::Reject(std::uint8_t byte, std::string& typed) {
  typed += held_;
  held_.clear();
  state_ = State::kGround;
  Step(byte, typed);
}

void GraphicsAnswerReader::Step(std::uint8_t byte, std::string& typed) {
  const char c = static_cast<char>(byte);
  // Without this limit, a typed start that resembles an answer could hold back all the keys after
  // it, since the kitty state takes any byte until an ESC.
  if (state_ != State::kGround && held_.size() >= kMaxAnswerLength) {
    Reject(byte, typed);
    return;
  }
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        held_ = c;
        state_ = State::kEscape;
      } else {
        typed += c;
      }
      return;
    case State::kEscape:
      if (c == '[') {
        state_ = State::kCsi;
      } else if (c == '_') {
        state_ = State::kKittyStart;
      } else {
        Reject(byte, typed);
        return;
      }
      held_ += c;
      return;
    case State::kKittyStart:
      if (c != 'G') {
        Reject(byte, typed);
        return;
      }
      held_ += c;
      state_ = State::kKitty;
      return;
    case State::kKitty:
      held_ += c;
      if (byte == kEsc) state_ = State::kKittyEnd;
      return;
    case State::kKittyEnd:
      if (c != '\\') {
        Reject(byte, typed);
        return;
      }
      FinishKitty();
      held_.clear();
      state_ = State::kGround;
      return;
    case State::kCsi:
      // A final byte completes the sequence, whether it is an answer or a key: the up arrow, ESC [
      // A, ends here too, and FinishCsi passes it on as typed. A control byte or one above 0x7E
      // breaks the sequence off.
      if (byte >= 0x40 && byte <= 0x7E) {
        held_ += c;
        FinishCsi(c, typed);
      } else if (byte >= 0x20 && byte <= 0x3F) {
        held_ += c;
      } else {
        Reject(byte, typed);
      }
      return;
  }
}

void GraphicsAnswerReader::FinishKitty() {
  // ESC _ G i=<image>[,<keys>] ; <message> ESC, where only "OK" is success.
  const std::string_view answer(held_);
  // held_ has at least four bytes here (ESC _ G ESC), so position 3 exists. A reply that names no
  // image is dropped, not passed on as typed.
  if (answer.substr(3, 2) != "i=") return;
  int image = 0;
  for (std::size_t at = 5; at < answer.size() && answer[at] >= '0' && answer[at] <= '9'; ++at) {
    // Capping the number keeps a long run of digits from overflowing.
    image = std::min(image * 10 + (answer[at] - '0'), kLargestAnswerNumber);
  }
  const std::size_t message = answer.find(';');
  const bool ok = message != std::string_view::npos && answer.substr(message + 1, 2) == "OK";
  if (image == kQueryImage) answers_.kitty = ok;
  if (image == kFramesImage) answers_.kitty_frames = ok;
  if (image == kComposeImage) answers_.kitty_compose = ok;
}

void GraphicsAnswerReader::FinishCsi(char final_byte, std::string& typed) {
  // held_ is ESC [ <parameters> <final>
  std::string_view parameters(held_);
  parameters.remove_prefix(2);
  parameters.remove_suffix(1);
  const bool private_marker = !parameters.empty() && parameters.front() == '?';
  const bool greater_marker = !parameters.empty() && parameters.front() == '>';
  if (private_marker || greater_marker) parameters.remove_prefix(1);
  // DECRPM ends in "$ y".
  const bool mode_report = final_byte == 'y' && !parameters.empty() && parameters.back() == '$';
  if (mode_report) parameters.remove_suffix(1);
  std::vector<int> values;
  // For ESC [ ? 62 ; 4 c the marker and the final byte are stripped and the values are 62 and 4,
  // which counts one attributes answer and notes sixel.
  const bool numeric = Numbers(parameters, values);
  bool answer = false;
  if (private_marker && numeric && final_byte == 'u' && values.size() == 1) {
    // kitty's keyboard protocol flags.
    answer = true;
    answers_.keyboard_flags = values[0];
  } else if (greater_marker && numeric && final_byte == 'm' && values.size() <= 2) {
    // XTQMODKEYS: the resource, then its value unless it has its initial one.
    answer = true;
    if (values[0] == kModifyOtherKeys) {
      // ESC [ > 4 ; 2 m stores 2, while ESC [ > 4 m stores -2, which KeyboardModesFor sets back
      // without a value.
      answers_.modify_other_keys = values.size() == 2 ? values[1] : -2;
    }
  } else if (private_marker && mode_report && numeric && values.size() == 2) {
    answer = true;
    if (values[0] == kMetaSendsEscapeMode) answers_.meta_sends_escape = values[1];
  } else if (private_marker && numeric && final_byte == 'c') {
    // Device attributes: the class, then one number per feature.
    answer = true;
    ++answers_.attributes_seen;
    // Starts at 1 because the first number is the terminal's class, and a class of 4 must not pass
    // for the sixel feature.
    for (std::size_t i = 1; i < values.size(); ++i) {
      if (values[i] == kSixelAttribute) answers_.sixel = true;
    }
  } else if (private_marker && numeric && final_byte == 'S') {
    // XTSMGRAPHICS: item ; status (0 is success) ; value(s).
    answer = true;
    // A refusal still counts as an answer, so it is swallowed rather than typed, but it leaves the
    // recorded registers and sizes as they were.
    const bool success = values.size() >= 2 && values[1] == 0;
    if (success && values[0] == kRegistersItem && values.size() == 3) {
      answers_.colour_registers = values[2];
    } else if (success && values[0] == kGeometryItem && values.size() == 4) {
      answers_.sixel_width = values[2];
      answers_.sixel_height = values[3];
    }
  } else if (!private_marker && numeric && final_byte == 't' && values.size() == 3 &&
             (values[0] == kAreaReport || values[0] == kCellReport)) {
    answer = true;
    // Both reports give the height first: ESC [ 6 ; 20 ; 10 t is a cell 10 wide and 20 high.
    if (values[0] == kCellReport) {
      answers_.cell_height = values[1];
      answers_.cell_width = values[2];
    } else {
      answers_.area_height = values[1];
      answers_.area_width = values[2];
    }
  }
  // Whatever matched no answer, function keys included, goes on whole and in its place among the
  // typed bytes.
  if (!answer) typed += held_;
  held_.clear();
  state_ = State::kGround;
}

KeyboardModes KeyboardModesFor(const GraphicsAnswers& answers) {
  KeyboardModes modes;
  // Flags of 0 also mean that the protocol is there. It is used alone, and its push and pop
  // restore the earlier flags without their value being needed here.
  if (answers.keyboard_flags >= 0) {
    modes.take = kKittyKeysPush;
    modes.give_back = kKittyKeysPop;
    return modes;
  }
  if (answers.modify_other_keys >= 0 || answers.modify_other_keys == -2) {
    // modifyOtherKeys 2: every modifier with every ordinary key.
    modes.take += kModifyOtherKeysAll;
    modes.give_back += kModifyOtherKeysBack;
    // A value of 1 found before gives back ESC [ > 4 ; 1 m, and -2 gives ESC [ > 4 m.
    if (answers.modify_other_keys >= 0) {
      modes.give_back += ';';
      AppendNumber(answers.modify_other_keys, modes.give_back);
    }
    modes.give_back += 'm';
  }
  if (answers.meta_sends_escape == kModeSet || answers.meta_sends_escape == kModeReset) {
    modes.take += kMetaSendsEscape;
    modes.give_back +=
        answers.meta_sends_escape == kModeSet ? kMetaSendsEscape : kMetaSendsNoEscape;
  }
  return modes;
}

GraphicsProtocol ChooseProtocol(const GraphicsAnswers& answers) {
  if (answers.kitty) return GraphicsProtocol::kKitty;
  // A register count of 0 does not rule sixel out; a count of 16 does.
  if (answers.sixel &&
      (answers.colour_registers == 0 || answers.colour_registers >= kLeastRegisters)) {
    return GraphicsProtocol::kSixel;
  }
  return GraphicsProtocol::kNone;
}

bool InsideMultiplexer() { return EnvironmentSet("TMUX") || EnvironmentSet("STY"); }

CellSize KernelCellSize(const KernelSize& size) {
  // The bounds come before the division because a kernel size may hold zeros. 80 columns over 1284
  // pixels give a width of 16, the remainder dropped.
  if (!SideInBounds(size.columns) || !SideInBounds(size.rows) || !SideInBounds(size.x_pixels) ||
      !SideInBounds(size.y_pixels)) {
    return {};
  }
  const CellSize cell{size.x_pixels / size.columns, size.y_pixels / size.rows};
  if (!CellInBounds(cell.width) || !CellInBounds(cell.height)) return {};
  return cell;
}

GraphicsDetection DecideGraphics(const GraphicsAnswers& answers, const KernelSize& size) {
  GraphicsDetection detection;
  CellSize cell = KernelCellSize(size);
  // The sources are tried in order: the kernel's size, the reported cell, then the reported text
  // area divided by the kernel's columns and rows. A width of 0 means that none has served yet,
  // and if it stays so no protocol is chosen, whatever the terminal answered.
  if (cell.width == 0 && CellInBounds(answers.cell_width) && CellInBounds(answers.cell_height)) {
    cell = {answers.cell_width, answers.cell_height};
  }
  if (cell.width == 0) {
    cell = KernelCellSize(
        KernelSize{size.columns, size.rows, answers.area_width, answers.area_height});
  }
  detection.cell_width = cell.width;
  detection.cell_height = cell.height;
  detection.protocol = cell.width == 0 ? GraphicsProtocol::kNone : ChooseProtocol(answers);
  detection.kitty_frames = answers.kitty_frames;
  detection.kitty_compose = answers.kitty_frames && answers.kitty_compose;
  // The title stack is inferred from the other answers, not asked about; -2 counts as an answer
  // here.
  detection.title_stack =
      answers.kitty || answers.keyboard_flags >= 0 || answers.modify_other_keys != -1;
  if (detection.protocol == GraphicsProtocol::kSixel) {
    // Both sides must be in bounds, or the default replaces both.
    const bool told = SideInBounds(answers.sixel_width) && SideInBounds(answers.sixel_height);
    detection.image_limit_width = told ? answers.sixel_width : kDefaultSixelSide;
    detection.image_limit_height = told ? answers.sixel_height : kDefaultSixelSide;
  }
  return detection;
}

GraphicsDetection DetectGraphics(int fd, std::chrono::milliseconds timeout) {
  const KernelSize size = QueryKernelSize(fd).value_or(KernelSize{});
  std::chrono::nanoseconds left = timeout;
  GraphicsAnswerReader reader;
  std::string typed;
  // The terminal is asked for its sizes only when the kernel's numbers yield no cell.
  bool answered = Ask(fd, GraphicsQuery(KernelCellSize(size).width == 0), 1, left, reader, typed);
  // A kitty terminal would take the sixel questions for broken ones.
  if (answered && !reader.answers().kitty && reader.answers().sixel) {
    answered = Ask(fd, SixelQuery(), 2, left, reader, typed);
  }
  reader.Finish(typed);
  GraphicsDetection detection = DecideGraphics(reader.answers(), size);
  // False also when only the second round ran out of time; the answers that did arrive are used
  // all the same.
  detection.answered = answered;
  detection.keyboard = KeyboardModesFor(reader.answers());
  detection.typed = std::move(typed);
  return detection;
}

}  // namespace velmox::platform
