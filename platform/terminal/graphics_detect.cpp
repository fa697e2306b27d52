#include "platform/terminal/graphics_detect.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/write_all.h"

namespace velmox::platform {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
// The kitty query (image 31), then whether the terminal edits frames in
// place (image 32) and composes rectangles within a frame (image 33): small
// images made for the question and deleted after it. Each answer names its image.
constexpr std::string_view kKittyQuery =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b_Ga=t,i=32,s=1,v=1,f=24,q=2;AAAA\x1b\\"
    "\x1b_Ga=f,i=32,r=1,s=1,v=1,f=24;AAAA\x1b\\"
    "\x1b_Ga=t,i=33,s=2,v=1,f=24,q=2;AAAAAAAA\x1b\\"
    "\x1b_Ga=c,i=33,r=1,c=1,w=1,h=1,x=1,C=1\x1b\\"
    "\x1b_Ga=d,d=I,i=32,q=2\x1b\\\x1b_Ga=d,d=I,i=33,q=2\x1b\\";
constexpr int kQueryImage = 31;
constexpr int kFramesImage = 32;
constexpr int kComposeImage = 33;
// XTSMGRAPHICS: read the number of sixel colour registers.
constexpr std::string_view kRegistersQuery = "\x1b[?1;1;0S";
// The cell size in pixels, and the text area in pixels.
constexpr std::string_view kSizeQuery = "\x1b[16t\x1b[14t";
// Primary device attributes, answered by every terminal, so asked last.
constexpr std::string_view kAttributesQuery = "\x1b[c";
constexpr int kSixelAttribute = 4;
constexpr int kLeastRegisters = 256;

// The numbers of "a;b;c"; false when anything else is in it.
bool Numbers(std::string_view text, std::vector<int>& values) {
  values.assign(1, 0);
  bool any = false;
  for (const char c : text) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      values.back() = values.back() * 10 + (c - '0');
      if (values.back() > 1'000'000) return false;
      any = true;
    } else {
      return false;
    }
  }
  return any;
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::string GraphicsQuery(bool ask_size) {
  std::string query(kKittyQuery);
  query += kRegistersQuery;
  if (ask_size) query += kSizeQuery;
  query += kAttributesQuery;
  return query;
}

void GraphicsAnswerReader::Feed(std::span<const std::uint8_t> bytes, std::string& typed) {
  for (const std::uint8_t byte : bytes) Step(byte, typed);
}

void GraphicsAnswerReader::Finish(std::string& typed) {
  typed += held_;
  held_.clear();
  state_ = State::kGround;
}

void GraphicsAnswerReader::Reject(std::uint8_t byte, std::string& typed) {
  typed += held_;
  held_.clear();
  state_ = State::kGround;
  Step(byte, typed);
}

void GraphicsAnswerReader::Step(std::uint8_t byte, std::string& typed) {
  const char c = static_cast<char>(byte);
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
      // ESC _ G i=<image>[,<keys>] ; <message> ESC
      if (held_.compare(3, 2, "i=") == 0) {
        const long image = std::strtol(held_.c_str() + 5, nullptr, 10);
        const std::size_t message = held_.find(';');
        const bool ok = message != std::string::npos && held_.compare(message + 1, 2, "OK") == 0;
        if (image == kQueryImage) answers_.kitty = ok;
        if (image == kFramesImage) answers_.kitty_frames = ok;
        if (image == kComposeImage) answers_.kitty_compose = ok;
      }
      held_.clear();
      state_ = State::kGround;
      return;
    case State::kCsi:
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

void GraphicsAnswerReader::FinishCsi(char final_byte, std::string& typed) {
  // held_ is ESC [ <parameters> <final>
  std::string_view parameters(held_);
  parameters.remove_prefix(2);
  parameters.remove_suffix(1);
  const bool private_marker = !parameters.empty() && parameters.front() == '?';
  if (private_marker) parameters.remove_prefix(1);
  std::vector<int> values;
  const bool numeric = Numbers(parameters, values);
  bool answer = false;
  if (private_marker && numeric && final_byte == 'c') {
    answer = true;
    answers_.attributes_seen = true;
    for (std::size_t i = 1; i < values.size(); ++i) {
      if (values[i] == kSixelAttribute) answers_.sixel = true;
    }
  } else if (private_marker && numeric && final_byte == 'S' && values.size() == 3 &&
             values[0] == 1) {
    answer = true;
    if (values[1] == 0) answers_.colour_registers = values[2];
  } else if (!private_marker && numeric && final_byte == 't' && values.size() == 3 &&
             (values[0] == 4 || values[0] == 6)) {
    answer = true;
    if (values[0] == 6) {
      answers_.cell_height = values[1];
      answers_.cell_width = values[2];
    } else {
      answers_.area_height = values[1];
      answers_.area_width = values[2];
    }
  }
  if (!answer) typed += held_;
  held_.clear();
  state_ = State::kGround;
}

GraphicsProtocol ChooseProtocol(const GraphicsAnswers& answers) {
  if (answers.kitty) return GraphicsProtocol::kKitty;
  if (answers.sixel &&
      (answers.colour_registers == 0 || answers.colour_registers >= kLeastRegisters)) {
    return GraphicsProtocol::kSixel;
  }
  return GraphicsProtocol::kNone;
}

bool InsideMultiplexer() { return IsSet("TMUX") || IsSet("STY"); }

GraphicsDetection DetectGraphics(int fd, std::chrono::milliseconds timeout) {
  GraphicsDetection detection;
  winsize size{};
  const bool have_size = ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
  const bool have_pixels = have_size && size.ws_xpixel > 0 && size.ws_ypixel > 0;
  if (have_pixels) {
    detection.cell_width = size.ws_xpixel / size.ws_col;
    detection.cell_height = size.ws_ypixel / size.ws_row;
  }
  // A failed write gets no answer; the display's own writes report a lost
  // terminal.
  const std::string query = GraphicsQuery(!have_pixels);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(query.data());
  WriteAll(fd, std::span(bytes, query.size()), nullptr);
  GraphicsAnswerReader reader;
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::array<std::uint8_t, 256> buffer{};
  while (!reader.done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd request{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = poll(&request, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (request.revents & POLLIN) == 0) break;
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    reader.Feed(std::span(buffer.data(), static_cast<std::size_t>(got)), detection.typed);
  }
  reader.Finish(detection.typed);
  const GraphicsAnswers& answers = reader.answers();
  if (!have_pixels) {
    if (answers.cell_width > 0 && answers.cell_height > 0) {
      detection.cell_width = answers.cell_width;
      detection.cell_height = answers.cell_height;
    } else if (have_size && answers.area_width > 0 && answers.area_height > 0) {
      detection.cell_width = answers.area_width / size.ws_col;
      detection.cell_height = answers.area_height / size.ws_row;
    }
  }
  detection.protocol = ChooseProtocol(answers);
  detection.kitty_frames = answers.kitty_frames;
  detection.kitty_compose = answers.kitty_frames && answers.kitty_compose;
  if (detection.cell_width <= 0 || detection.cell_height <= 0) {
    detection.protocol = GraphicsProtocol::kNone;
  }
  return detection;
}

}  // namespace velmox::platform
