#pragma once

// The picture of mode 13h scaled on the CPU to the size it is shown at, as
// 0xAARRGGBB pixels that the window (or the kitty picture in a terminal)
// sends to the screen one to one. It
// looks as if each framebuffer pixel were enlarged by whole numbers and the
// result smoothed linearly down to the output size: every output pixel takes
// the colour of one framebuffer pixel, except on the seams between pixels,
// where it blends the two neighbours. With whole blocks nothing is blended.
//
// Each update compares the framebuffer and the DAC with the copy shown last
// and recomputes only the output pixels that read a changed framebuffer pixel;
// a changed DAC or a new size recomputes everything. A scroll that the caller
// reports (Scroll) is not scaled again: the output rows that now show what
// rows further down showed are moved, whole where the output rows repeat
// with the scroll, else one by one where an output row with the same
// blend exists, and only the rest is scaled.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/pc/vga.h"

namespace velmox::platform {

// Where one output column (or row) takes its colour from: framebuffer pixel
// `first`, blended with `second` by weight/256 (weight 0: `first` alone, and
// then `second` is `first`).
struct ScaleTap {
  int first = 0;
  int second = 0;
  int weight = 0;
  bool operator==(const ScaleTap&) const = default;
};

inline constexpr int kFullBlend = 256;

// The taps of one axis: `source` pixels enlarged `prescale` times, then
// smoothed linearly to `output` pixels (prescale * source >= output).
std::vector<ScaleTap> ScaleTaps(int source, int prescale, int output);

// A rectangle of output pixels; empty when it has no width or height.
struct ScaledArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const ScaledArea&) const = default;
};

// What a scroll did to the output: rows [y, y + height) took what rows
// [y + distance, y + distance + height) held, as they were (no row moved:
// height 0), and the two areas of `redrawn` were computed anew.
struct ScaledScroll {
  int y = 0;
  int height = 0;
  int distance = 0;
  std::array<ScaledArea, 2> redrawn{};
};

class SharpScaler {
 public:
  // The output is `width` x `height` pixels, from the framebuffer enlarged
  // `prescale_x` x `prescale_y` times. Everything is recomputed at the next
  // update. On a failed allocation nothing has changed.
  void SetSize(int width, int height, int prescale_x, int prescale_y);
  // Makes the next update recompute everything.
  void Invalidate() { valid_ = false; }

  // Brings the output up to date with the framebuffer and the DAC, and tells
  // which output pixels it rewrote (empty: nothing changed). Only the
  // framebuffer rows [first_row, end_row) are compared: the caller knows the
  // others to be as they were at the last update.
  ScaledArea Update(std::span<const std::uint8_t, kPixelCount> pixels,
                    std::span<const DacEntry, kDacEntries> dac, int first_row = 0,
                    int end_row = kScreenHeight);

  // The framebuffer rows [top, end) moved up by `shift` rows across the whole
  // width, as the framebuffer itself did: the output follows without scaling
  // again what it already holds. The rows left at the bottom are as they
  // were, for the next Update to compare.
  ScaledScroll Scroll(int top, int end, int shift);

  int width() const { return width_; }
  int height() const { return height_; }
  // The output's rows, `width()` pixels each. A scroll moves rows by
  // trading these pointers, so a row's address may change at each update.
  std::span<const std::uint32_t* const> rows() const {
    return {output_rows_.data(), output_rows_.size()};
  }
  const std::uint32_t* pixel_at(int x, int y) const {
    return output_rows_[static_cast<std::size_t>(y)] + x;
  }
  const std::vector<ScaleTap>& column_taps() const { return columns_; }
  const std::vector<ScaleTap>& row_taps() const { return rows_; }

 private:
  // One framebuffer row, scaled across the output columns [x_begin, x_end).
  const std::uint32_t* ScaledRow(int source_row, int x_begin, int x_end);
  void Render(const ScaledArea& area);
  std::uint32_t* Row(int y) { return output_rows_[static_cast<std::size_t>(y)]; }
  // The output row, after `y`, that had the taps of `y` moved `shift_` rows
  // down, or -1.
  int MovedOutputRow(int y) const;
  // Whether output row `y + distance` blends the rows that output row `y`
  // blends, `shift_` further down, both within the moved rows [top, end).
  bool RowRepeats(int y, int distance, int top, int end) const;

  int width_ = 0;
  int height_ = 0;
  std::vector<ScaleTap> columns_;
  std::vector<ScaleTap> rows_;
  // For each framebuffer column (row), the output columns (rows) that read
  // it: [begin, end).
  std::array<int, kScreenWidth> column_begin_{};
  std::array<int, kScreenWidth> column_end_{};
  std::array<int, kScreenHeight> row_begin_{};
  std::array<int, kScreenHeight> row_end_{};
  std::vector<std::uint32_t> output_;
  // Where each output row is in output_.
  std::vector<std::uint32_t*> output_rows_;
  bool valid_ = false;
  std::array<std::uint8_t, kPixelCount> shown_pixels_{};
  std::array<DacEntry, kDacEntries> shown_dac_{};
  std::array<std::uint32_t, kDacEntries> colours_{};
  // Two scaled framebuffer rows, for the two rows an output row blends.
  std::array<std::vector<std::uint32_t>, 2> scaled_rows_;
  std::array<int, 2> scaled_row_source_{-1, -1};
  int next_scaled_slot_ = 0;
  // For each framebuffer row, an output row that shows it alone, or -1.
  std::array<int, kScreenHeight> unblended_row_{};
  // While a scroll renders: for each framebuffer row, the row whose earlier
  // content it now holds (further down by `shift_`), or -1.
  std::array<int, kScreenHeight> moved_from_{};
  int shift_ = 0;
};

}  // namespace velmox::platform
