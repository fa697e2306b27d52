#pragma once

// The screen as a picture to keep (Print Screen, a recording of the run):
// colour indices with the DAC as their palette, so that nothing is lost.
// Two sizes: the CRT's 4:3 shape by whole blocks, each framebuffer pixel
// 5 x 6 (1600 x 1200), or the framebuffer's own 320 x 200, whose pixels are
// then 5 wide for 6 tall. And what changed between two moments of the screen,
// for a recording that keeps only the changed rectangle of each frame.
// Pure: the file formats and the files are the host's (platform/capture).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/pixel_rect.h"

namespace velmox::platform {

enum class PictureSize : std::uint8_t {
  kFourByThree,  // 1600 x 1200: each pixel a 5 x 6 block
  kFramebuffer,  // 320 x 200, pixel aspect 5:6
};

// The block of picture pixels that one framebuffer pixel becomes.
inline constexpr int kKeptBlockWidth = 5;
inline constexpr int kKeptBlockHeight = 6;

struct PaletteColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const PaletteColour&) const = default;
};
using KeptPalette = std::array<PaletteColour, kDacEntries>;

// The DAC in 8-bit components, as every display shows it.
KeptPalette PaletteOf(std::span<const DacEntry, kDacEntries> dac);

// The width and height of the whole picture at `size`.
PixelRect WholePicture(PictureSize size);
// The framebuffer rectangle `rect` in picture pixels at `size`.
PixelRect Scaled(PixelRect rect, PictureSize size);

// The colour indices of framebuffer rectangle `rect` at `size`, row by row
// (Scaled(rect).width x Scaled(rect).height).
std::vector<std::uint8_t> IndicesOf(std::span<const std::uint8_t, kPixelCount> pixels,
                                    PixelRect rect, PictureSize size);
// The same into `indices`, whose memory is kept from one call to the next.
void IndicesInto(std::span<const std::uint8_t, kPixelCount> pixels, PixelRect rect,
                 PictureSize size, std::vector<std::uint8_t>& indices);

// A whole picture: its indices and palette.
struct KeptPicture {
  PixelRect rect;
  std::vector<std::uint8_t> indices;
  KeptPalette palette{};
};
KeptPicture PictureOf(const Vga& vga, PictureSize size);

// What changed on the screen since it was last looked at, for a recording.
class ScreenChanges {
 public:
  struct Change {
    PixelRect rect;                // in framebuffer pixels
    bool palette_changed = false;  // the whole screen is in `rect` then
  };

  // What differs from the last look (the whole screen at the first); none
  // when nothing does. Rows outside [first_row, end_row) are known to be as
  // they were (the adapter's own record of the cells drawn says so).
  std::optional<Change> Look(std::span<const std::uint8_t, kPixelCount> pixels,
                             std::span<const DacEntry, kDacEntries> dac, int first_row = 0,
                             int end_row = kScreenHeight);

  // The screen as last looked at.
  std::span<const std::uint8_t, kPixelCount> pixels() const { return pixels_; }
  std::span<const DacEntry, kDacEntries> dac() const { return dac_; }

 private:
  bool looked_ = false;
  std::array<std::uint8_t, kPixelCount> pixels_{};
  std::array<DacEntry, kDacEntries> dac_{};
};

}  // namespace velmox::platform
