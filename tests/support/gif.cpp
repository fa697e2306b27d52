/*
 * Makes animated GIFs in memory and checks bytes against a golden file. FramesOfScreens reduces a
 * run of screens to the rectangles that changed, and EncodeGif passes those frames to giflib,
 * whose output is collected in a vector. A giflib failure stops the remaining writes and is
 * reported as a test failure, not an exception. MatchesFileIn then compares any bytes with a file,
 * or writes the file in update mode.
 */
#include "support/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace velmox::testing {

namespace {

// giflib's output, gathered in memory.
int Gather(GifFileType* gif, const GifByteType* bytes, int length) {
  // UserData is the address of EncodeGif's `out`, given to EGifOpen. Returning the full length
  // tells giflib that all bytes were taken.
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

// What giflib said, or nothing when it went well.
bool Put(int result) { return result == GIF_OK; }

}  // namespace

std::vector<std::uint8_t> EncodeGif(int width, int height,
                                    std::span<const platform::DacEntry> palette,
                                    const std::vector<GifFrame>& frames) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Gather, &error);
  if (gif == nullptr) {
    ADD_FAILURE() << "giflib: " << GifErrorString(error);
    return {};
  }
  // Selects GIF89a, the version that defines the loop and timing extensions written below.
  EGifSetGifVersion(gif, true);
  // Entries beyond a short palette stay black. The map keeps its full size because giflib accepts
  // only a power of two as the count of colours.
  std::array<GifColorType, platform::kDacEntries> colours{};
  for (std::size_t i = 0; i < colours.size() && i < palette.size(); ++i) {
    colours[i] = {platform::EightBitComponent(palette[i].red),
                  platform::EightBitComponent(palette[i].green),
                  platform::EightBitComponent(palette[i].blue)};
  }
  ColorMapObject* map = GifMakeMapObject(platform::kDacEntries, colours.data());
  bool written = map != nullptr && Put(EGifPutScreenDesc(gif, width, height, 8, 0, map));
  // giflib made its own copy of the map for the screen descriptor, so this one can go at once; a
  // null map is accepted too.
  GifFreeMapObject(map);
  // Loop for ever: the NETSCAPE2.0 block, a count of 0.
  constexpr std::string_view kLoop = "NETSCAPE2.0";
  constexpr std::array<GifByteType, 3> kForever = {1, 0, 0};
  // Each step runs only if the ones before it succeeded, so the error reported at the end is that
  // of the first failure.
  written = written && Put(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE)) &&
            Put(EGifPutExtensionBlock(gif, static_cast<int>(kLoop.size()), kLoop.data())) &&
            Put(EGifPutExtensionBlock(gif, static_cast<int>(kForever.size()), kForever.data())) &&
            Put(EGifPutExtensionTrailer(gif));
  for (const GifFrame& frame : frames) {
    if (!written) break;
    // Its time on screen; the frame stays when the next is drawn over it.
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = frame.hundredths;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    std::array<GifByteType, 4> block{};
    EGifGCBToExtension(&control, block.data());
    // A copy, because EGifPutLine takes a pointer to pixels it may change. The whole rectangle
    // goes in as one line: giflib counts pixels, not rows.
    std::vector<GifPixelType> indices(frame.indices.begin(), frame.indices.end());
    written = Put(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block.data())) &&
              Put(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false,
                                   nullptr)) &&
              Put(EGifPutLine(gif, indices.data(), static_cast<int>(indices.size())));
  }
  // Has to come before the close, which frees `gif` and its error code with it.
  if (!written) ADD_FAILURE() << "giflib: " << GifErrorString(gif->Error);
  // Closing writes the GIF's trailer through Gather, so `out` is complete only after this call.
  if (EGifCloseFile(gif, &error) != GIF_OK) ADD_FAILURE() << "giflib: " << GifErrorString(error);
  return out;
}

std::vector<GifFrame> FramesOfScreens(int width, int height,
                                      const std::vector<std::vector<std::uint8_t>>& screens,
                                      std::span<const int> hundredths) {
  std::vector<GifFrame> frames;
  const std::vector<std::uint8_t>* before = nullptr;
  // Ends with the shorter of the two lists.
  for (std::size_t n = 0; n < screens.size() && n < hundredths.size(); ++n) {
    const std::vector<std::uint8_t>& screen = screens[n];
    int left = 0;
    int top = 0;
    int right = width;
    int bottom = height;
    if (before != nullptr) {
      // Starts with the bounds inside out, so the first changed pixel sets all four. Right and
      // bottom are exclusive: changes at x 10 and x 17 give left 10, right 18 and a width of 8.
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
      // No pixel changed. There is a frame to lengthen, because `before` is set only after one has
      // been pushed.
      if (right <= left) {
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
    // Points into `screens`, which the caller keeps alive throughout.
    before = &screen;
  }
  return frames;
}

namespace {

bool WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // If the open fails, the stream is in a failed state, the write does nothing and the result is
  // false.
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
  std::error_code ignored;
  if (mode == GoldenMode::kUpdate) {
    if (!WriteFile(path, bytes)) return ::testing::AssertionFailure() << "cannot write " << path;
    std::filesystem::remove(actual_path, ignored);
    return ::testing::AssertionSuccess() << "wrote " << path;
  }
  // A file that cannot be opened reads as no bytes, so a missing golden shows up as a mismatch of
  // 0 bytes.
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> found{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
  if (std::equal(found.begin(), found.end(), bytes.begin(), bytes.end())) {
    // Clears away what an earlier mismatch left. With the error code given, a file that is not
    // there does not throw.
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
