/*
 * Turns the 320 x 200 screen into a picture to keep, and finds which rectangle of it changed
 * between two looks. Colour indices are never converted to colours: they are repeated into blocks,
 * and the DAC goes beside them as the palette. PictureOf joins the two for a whole screen, while
 * ScreenChanges holds its own copy of the pixels and DAC to compare the next look against.
 */
#include "platform/kept_picture.h"

#include <algorithm>
#include <cstddef>

namespace velmox::platform {

namespace {

int BlockWidth(PictureSize size) { return size == PictureSize::kFourByThree ? kKeptBlockWidth : 1; }
int BlockHeight(PictureSize size) {
  return size == PictureSize::kFourByThree ? kKeptBlockHeight : 1;
}

}  // namespace

KeptPalette PaletteOf(std::span<const DacEntry, kDacEntries> dac) {
  KeptPalette palette;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {EightBitComponent(dac[i].red), EightBitComponent(dac[i].green),
                  EightBitComponent(dac[i].blue)};
  }
  return palette;
}

PixelRect WholePicture(PictureSize size) {
  return Scaled({0, 0, kScreenWidth, kScreenHeight}, size);
}

// Position and size grow by the same block, so at 4:3 {10, 20, 3, 2} becomes {50, 120, 15, 12}.
PixelRect Scaled(PixelRect rect, PictureSize size) {
  const int x = BlockWidth(size);
  const int y = BlockHeight(size);
  return {rect.x * x, rect.y * y, rect.width * x, rect.height * y};
}

std::vector<std::uint8_t> IndicesOf(std::span<const std::uint8_t, kPixelCount> pixels,
                                    PixelRect rect, PictureSize size) {
  std::vector<std::uint8_t> indices;
  IndicesInto(pixels, rect, size, indices);
  return indices;
}

void IndicesInto(std::span<const std::uint8_t, kPixelCount> pixels, PixelRect rect,
                 PictureSize size, std::vector<std::uint8_t>& indices) {
  const int block_width = BlockWidth(size);
  const int block_height = BlockHeight(size);
  const PixelRect scaled = Scaled(rect, size);
  // The full size must be set before the iterator is taken: the fills and copies below write in
  // place and never grow the vector.
  indices.resize(static_cast<std::size_t>(scaled.width) * static_cast<std::size_t>(scaled.height));
  auto out = indices.begin();
  for (int row = rect.y; row < rect.y + rect.height; ++row) {
    const auto line = pixels.subspan(
        static_cast<std::size_t>(row) * kScreenWidth + static_cast<std::size_t>(rect.x),
        static_cast<std::size_t>(rect.width));
    // Each row is widened once, then that finished line is copied for the rest of the block's
    // height. At 4:3 the pixels 7, 9 give five 7s and five 9s, six lines over.
    const auto first = out;
    for (const std::uint8_t index : line) out = std::fill_n(out, block_width, index);
    for (int repeat = 1; repeat < block_height; ++repeat) {
      out = std::copy(first, first + scaled.width, out);
    }
  }
}

KeptPicture PictureOf(const Vga& vga, PictureSize size) {
  return {WholePicture(size), IndicesOf(vga.pixels(), {0, 0, kScreenWidth, kScreenHeight}, size),
          PaletteOf(vga.dac())};
}

std::optional<ScreenChanges::Change> ScreenChanges::Look(
    std::span<const std::uint8_t, kPixelCount> pixels, std::span<const DacEntry, kDacEntries> dac,
    int first_row, int end_row) {
  const PixelRect whole{0, 0, kScreenWidth, kScreenHeight};
  const bool palette_changed = looked_ && !std::equal(dac.begin(), dac.end(), dac_.begin());
  std::optional<Change> change;
  first_row = std::clamp(first_row, 0, kScreenHeight);
  // An end before the start makes an empty range.
  end_row = std::clamp(end_row, first_row, kScreenHeight);
  // A new palette can recolour any pixel, so the caller's row range is overridden here and the
  // whole screen is compared no further.
  if (!looked_ || palette_changed) {
    change = Change{whole, palette_changed};
    first_row = 0;
    end_row = kScreenHeight;
  } else {
    int left = kScreenWidth;
    int right = -1;
    int top = kScreenHeight;
    int bottom = -1;
    for (int row = first_row; row < end_row; ++row) {
      const std::size_t start = static_cast<std::size_t>(row) * kScreenWidth;
      const auto now = pixels.subspan(start, kScreenWidth);
      const auto before = std::span(pixels_).subspan(start, kScreenWidth);
      const auto [first, unused] = std::mismatch(now.begin(), now.end(), before.begin());
      // Past this point the row has a differing pixel, which is what stops the search from the
      // right.
      if (first == now.end()) continue;
      // The last differing pixel, found from the right.
      int last = kScreenWidth - 1;
      while (now[static_cast<std::size_t>(last)] == before[static_cast<std::size_t>(last)]) --last;
      left = std::min(left, static_cast<int>(first - now.begin()));
      right = std::max(right, last);
      top = std::min(top, row);
      bottom = row;
    }
    // Differences at columns 12 to 14 in rows 5 and 7 give {12, 5, 3, 3}, the unchanged row 6
    // included.
    if (bottom >= 0) change = Change{{left, top, right - left + 1, bottom - top + 1}, false};
  }
  if (change) {
    // Only the rows looked at are stored; the others rely on the caller's word that they are as
    // they were.
    const auto from = static_cast<std::size_t>(first_row) * kScreenWidth;
    const auto to = static_cast<std::size_t>(end_row) * kScreenWidth;
    std::copy(pixels.begin() + static_cast<std::ptrdiff_t>(from),
              pixels.begin() + static_cast<std::ptrdiff_t>(to),
              pixels_.begin() + static_cast<std::ptrdiff_t>(from));
    std::copy(dac.begin(), dac.end(), dac_.begin());
    looked_ = true;
  }
  return change;
}

}  // namespace velmox::platform
