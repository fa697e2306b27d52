/*
 * Cuts a run of indexed screens down to changed rectangles, encodes them as an animated GIF in
 * memory, and checks finished bytes against a golden file. FramesOfScreens yields the frames that
 * EncodeGif takes; EncodeGif writes the header and palette, then each frame's time, place and
 * pixels. The pixels pass through Compress, whose LZW codes a CodeWriter packs into bytes.
 * MatchesFileIn knows nothing of GIF and works on any bytes.
 */
#include "support/gif.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmox::testing {

namespace {

constexpr int kColourBits = 8;
// With 8-bit colours, codes 0 to 255 are the colours themselves, 256 clears the table, 257 ends
// the data and 258 is the first code a string can get.
constexpr int kClearCode = 1 << kColourBits;
constexpr int kEndCode = kClearCode + 1;
constexpr int kFirstFreeCode = kClearCode + 2;
// The table is started anew before its last code would be taken.
constexpr int kLastCode = 4095;
constexpr int kWidestCode = 12;
constexpr std::size_t kLongestBlock = 255;

// GIF stores 16-bit numbers low byte first: 320, or 0x0140, goes out as 0x40, 0x01. Higher bits
// are dropped, so values must lie in 0..65535.
void PutWord(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Codes of growing width, packed from the lowest bit up.
class CodeWriter {
 public:
  void Put(int code, int width) {
    // Fewer than 8 bits stay behind between calls, so a 12-bit code brings the buffer to 19 bits
    // at most. The 9-bit clear code, 256, puts out 0x00 and leaves a single 1 bit waiting.
    bits_ |= static_cast<std::uint32_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  std::vector<std::uint8_t> Finish() {
    if (count_ > 0) bytes_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t bits_ = 0;
  int count_ = 0;
};

// LZW as GIF has it: 8-bit colours, codes from 9 to 12 bits.
std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> indices) {
  CodeWriter writer;
  std::unordered_map<std::uint32_t, int> table;
  int width = kColourBits + 1;
  int next = kFirstFreeCode;
  writer.Put(kClearCode, width);
  if (indices.empty()) {
    writer.Put(kEndCode, width);
    return writer.Finish();
  }
  int prefix = indices[0];
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const std::uint8_t colour = indices[i];
    // A string is named by the code of all but its last colour, and that colour: prefix 258 with
    // colour 7 gives 258 * 256 + 7 = 66055. No two pairs share a key.
    const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | colour;
    if (const auto found = table.find(key); found != table.end()) {
      // The string is known, so nothing is written and a longer one is tried. For indices 5 5 5,
      // the first 5 is written and the pair 5 5 becomes code 258; the other two then match it and
      // go out as 258.
      prefix = found->second;
      continue;
    }
    writer.Put(prefix, width);
    if (next < kLastCode) {
      table.emplace(key, next);
      // The reader widens its codes once this one exists.
      if (next == (1 << width) && width < kWidestCode) ++width;
      ++next;
    } else {
      // The clear code still has the old width, since the reader goes back to 9 bits only after
      // reading it. Table, width and next code are reset together to stay in step with the reader.
      writer.Put(kClearCode, width);
      table.clear();
      width = kColourBits + 1;
      next = kFirstFreeCode;
    }
    prefix = colour;
  }
  writer.Put(prefix, width);
  writer.Put(kEndCode, width);
  return writer.Finish();
}

}  // namespace

std::vector<std::uint8_t> EncodeGif(int width, int height,
                                    std::span<const platform::DacEntry> palette,
                                    const std::vector<GifFrame>& frames) {
  constexpr std::string_view kSignature = "GIF89a";
  std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());
  PutWord(out, width);
  PutWord(out, height);
  out.push_back(0xF7);  // a global table of 256 colours, 8 bits each
  out.push_back(0);     // background colour
  out.push_back(0);     // square pixels
  for (int i = 0; i < 256; ++i) {
    // The header has promised 256 colours, so a shorter palette is filled up with default entries
    // and a longer one is cut.
    const platform::DacEntry entry =
        static_cast<std::size_t>(i) < palette.size() ? palette[i] : platform::DacEntry{};
    out.push_back(platform::EightBitComponent(entry.red));
    out.push_back(platform::EightBitComponent(entry.green));
    out.push_back(platform::EightBitComponent(entry.blue));
  }
  // Loop for ever.
  constexpr std::string_view kLoop = "NETSCAPE2.0";
  out.insert(out.end(), {0x21, 0xFF, 0x0B});
  out.insert(out.end(), kLoop.begin(), kLoop.end());
  out.insert(out.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
  for (const GifFrame& frame : frames) {
    // Its time on screen; the frame stays when the next is drawn over it.
    out.insert(out.end(), {0x21, 0xF9, 0x04, 0x04});
    PutWord(out, frame.hundredths);
    out.insert(out.end(), {0x00, 0x00});
    out.push_back(0x2C);
    PutWord(out, frame.left);
    PutWord(out, frame.top);
    PutWord(out, frame.width);
    PutWord(out, frame.height);
    out.push_back(0x00);  // no table of its own, not interlaced
    out.push_back(kColourBits);
    const std::vector<std::uint8_t> data = Compress(frame.indices);
    for (std::size_t at = 0; at < data.size(); at += kLongestBlock) {
      // A block's length is a single byte, so 600 bytes go out as blocks of 255, 255 and 90.
      const std::size_t length = std::min(kLongestBlock, data.size() - at);
      out.push_back(static_cast<std::uint8_t>(length));
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    out.push_back(0x00);
  }
  out.push_back(0x3B);
  return out;
}

std::vector<GifFrame> FramesOfScreens(int width, int height,
                                      const std::vector<std::vector<std::uint8_t>>& screens,
                                      std::span<const int> hundredths) {
  std::vector<GifFrame> frames;
  const std::vector<std::uint8_t>* before = nullptr;
  for (std::size_t n = 0; n < screens.size() && n < hundredths.size(); ++n) {
    const std::vector<std::uint8_t>& screen = screens[n];
    int left = 0;
    int top = 0;
    int right = width;
    int bottom = height;
    if (before != nullptr) {
      // The box starts inside out, so the first differing pixel sets all four edges. right and
      // bottom lie one past the last difference: a lone change at (3, 5) gives left 3, right 4 and
      // a width of 1.
      left = width;
      top = height;
      right = 0;
      bottom = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::size_t at = static_cast<std::size_t>(y) * width + x;
          if (screen[at] == (*before)[at]) continue;
          left = std::min(left, x);
          right = std::max(right, x + 1);
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
        }
      }
      if (right <= left) {
        // The box is still inside out, so no pixel differed. There is a last frame to lengthen,
        // because before is set only after a frame was added.
        frames.back().hundredths += hundredths[n];
        continue;
      }
    }
    GifFrame frame{left, top, right - left, bottom - top, {}, hundredths[n]};
    for (int y = top; y < bottom; ++y) {
      const auto row = screen.begin() + static_cast<std::ptrdiff_t>(y) * width;
      frame.indices.insert(frame.indices.end(), row + left, row + right);
    }
    frames.push_back(std::move(frame));
    // This points into the caller's list, which must not change while the loop runs.
    before = &screen;
  }
  return frames;
}

namespace {

bool WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

::testing::AssertionResult MatchesFileIn(const std::filesystem::path& directory,
                                         std::string_view name, std::span<const std::uint8_t> bytes,
                                         GoldenMode mode) {
  const std::filesystem::path path = directory / name;
  const std::filesystem::path actual_path = directory / (std::string(name) + ".actual");
  // Passing an error code keeps remove from throwing; a leftover file that does not exist is no
  // error.
  std::error_code ignored;
  if (mode == GoldenMode::kUpdate) {
    if (!WriteFile(path, bytes)) return ::testing::AssertionFailure() << "cannot write " << path;
    std::filesystem::remove(actual_path, ignored);
    return ::testing::AssertionSuccess() << "wrote " << path;
  }
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> found{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
  if (std::equal(found.begin(), found.end(), bytes.begin(), bytes.end())) {
    std::filesystem::remove(actual_path, ignored);
    return ::testing::AssertionSuccess();
  }
  WriteFile(actual_path, bytes);
  return ::testing::AssertionFailure()
         << path << " is not what the demo draws today (" << found.size() << " bytes, not "
         << bytes.size() << "); the new one is in " << actual_path
         << " (VELMOX_UPDATE_GOLDEN=1 writes it)";
}

}  // namespace velmox::testing
