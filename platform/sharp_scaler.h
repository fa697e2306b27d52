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
// a changed DAC or a new size recomputes everything. Each framebuffer row is
// kept scaled across the output's width once, and the output rows that show
// it alone are that row itself; only the rows that blend two have pixels of
// their own. So a scroll that the caller reports (Scroll) scales nothing
// again: the scaled framebuffer rows trade places, the rows left at the
// bottom are scaled again, and only the blended rows that read a row that
// moved are worked out anew.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/pixel_rect.h"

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

// Output rows [y, y + height) that took, across the whole width, what rows
// [y + distance, y + distance + height) held before a scroll.
struct ScaledCopy {
  int y = 0;
  int height = 0;
  int distance = 0;
  bool operator==(const ScaledCopy&) const = default;
};

// What a scroll did to the output. In full: each run of `copies` took what
// rows further down held (distance > 0, top down, so that each run's rows
// are read before a later run writes them), and the rows of `fresh` hold
// what no row held; the other rows are as they were. Both stay valid until
// the next Scroll or SetSize. In brief, for a receiver that moves one band:
// rows [y, y + height) took what rows [y + distance, ...) held (no band:
// height 0), and the two areas of `redrawn` are the other rows that changed.
struct ScaledScroll {
  int y = 0;
  int height = 0;
  int distance = 0;
  std::array<PixelRect, 2> redrawn{};
  std::span<const ScaledCopy> copies;
  std::span<const PixelRect> fresh;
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
  PixelRect Update(std::span<const std::uint8_t, kPixelCount> pixels,
                   std::span<const DacEntry, kDacEntries> dac, int first_row = 0,
                   int end_row = kScreenHeight);

  // The framebuffer rows [top, end) moved up by `shift` rows across the whole
  // width, as the framebuffer itself did: the output follows without scaling
  // again what it already holds. The rows left at the bottom are as they
  // were, for the next Update to compare.
  ScaledScroll Scroll(int top, int end, int shift);

  int width() const { return width_; }
  int height() const { return height_; }
  // The output's rows, `width()` pixels each. Rows that show the same
  // framebuffer row alone share their pixels, and a scroll moves rows by
  // trading pointers, so a row's address may change at each update.
  std::span<const std::uint32_t* const> rows() const {
    return {output_rows_.data(), output_rows_.size()};
  }
  const std::uint32_t* pixel_at(int x, int y) const {
    return output_rows_[static_cast<std::size_t>(y)] + x;
  }
  const std::vector<ScaleTap>& column_taps() const { return columns_; }
  const std::vector<ScaleTap>& row_taps() const { return rows_; }

 private:
  // Framebuffer row `source_row` scaled across the output columns
  // [x_begin, x_end).
  void ScaleRow(int source_row, int x_begin, int x_end);
  // The blended output rows among [y_begin, y_end), worked out again across
  // the columns [x_begin, x_end).
  void BlendRows(int y_begin, int y_end, int x_begin, int x_end);
  // Points the output rows [y_begin, y_end) that blend nothing at the
  // scaled framebuffer row they show.
  void PointRows(int y_begin, int y_end);
  // Fills copies_ and fresh_ for the output rows [y_begin, y_end), whose
  // framebuffer rows in [top, end) moved up `shift` rows; before the scaled
  // rows move.
  void ListScrollRuns(int y_begin, int y_end, int top, int end, int shift);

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
  // Each framebuffer row scaled across the output's width, and where each
  // is in scaled_pixels_ (a scroll trades these pointers).
  std::vector<std::uint32_t> scaled_pixels_;
  std::array<std::uint32_t*, kScreenHeight> scaled_{};
  // The pixels of the output rows that blend two framebuffer rows.
  std::vector<std::uint32_t> blended_pixels_;
  // Each output row's pixels: its framebuffer row's, or blended_pixels_'.
  std::vector<std::uint32_t*> output_rows_;
  // For each framebuffer row, the first and last output rows that show it
  // alone, or -1.
  std::array<int, kScreenHeight> first_alone_{};
  std::array<int, kScreenHeight> last_alone_{};
  // What the last scroll did, room for every output row made beforehand.
  std::vector<ScaledCopy> copies_;
  std::vector<PixelRect> fresh_;
  bool valid_ = false;
  std::array<std::uint8_t, kPixelCount> shown_pixels_{};
  std::array<DacEntry, kDacEntries> shown_dac_{};
  std::array<std::uint32_t, kDacEntries> colours_{};
};

}  // namespace velmox::platform
