#include "platform/sharp_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace velmox::platform {

namespace {

std::uint32_t Expand(std::uint8_t component) { return EightBitComponent(component); }

// Alpha is full in each palette colour, and Blend keeps it so: (255 * 256 + 128) >> 8 is 255 at
// any weight.
std::uint32_t ColourOf(const DacEntry& entry) {
  return 0xFF000000U | (Expand(entry.red) << 16) | (Expand(entry.green) << 8) | Expand(entry.blue);
}

// a * (256 - weight) / 256 + b * weight / 256 for each 8-bit channel, rounded.
// Two channels at a time: each lane keeps 16 bits, and 255 * 256 + 128 fits.
std::uint32_t Blend(std::uint32_t a, std::uint32_t b, int weight) {
  // The weight must lie in 0..256, or the subtraction below wraps round. Halfway between 0 and
  // 255, at weight 128, a channel becomes (255 * 128 + 128) >> 8 = 128.
  const auto wb = static_cast<std::uint32_t>(weight);
  const std::uint32_t wa = kFullBlend - wb;
  const std::uint32_t red_blue =
      (((a & 0xFF00FFU) * wa + (b & 0xFF00FFU) * wb + 0x800080U) >> 8) & 0xFF00FFU;
  // Alpha and green are shifted down before the multiplication to leave room for the products; the
  // results then already lie in the upper byte of each lane, so they are masked without shifting
  // back.
  const std::uint32_t alpha_green =
      (((a >> 8) & 0xFF00FFU) * wa + ((b >> 8) & 0xFF00FFU) * wb + 0x800080U) & 0xFF00FF00U;
  return red_blue | alpha_green;
}

// For each source pixel, the output pixels whose taps read it: [begin, end).
template <std::size_t kSources>
void MapReaders(const std::vector<ScaleTap>& taps, std::array<int, kSources>& begin,
                std::array<int, kSources>& end) {
  // A source pixel that no tap reads keeps begin = taps.size() and end = 0, which are neutral in
  // the min and max of Readers.
  begin.fill(static_cast<int>(taps.size()));
  end.fill(0);
  for (int o = 0; o < static_cast<int>(taps.size()); ++o) {
    for (const int s : {taps[o].first, taps[o].second}) {
      begin[s] = std::min(begin[s], o);
      end[s] = std::max(end[s], o + 1);
    }
  }
}

// The output span [begin, end) read by the source pixels [first, last).
template <std::size_t kSources>
std::pair<int, int> Readers(const std::array<int, kSources>& begin,
                            const std::array<int, kSources>& end, int first, int last) {
  // Needs first < last, as begin[first] is read before the loop.
  int from = begin[first];
  int to = 0;
  for (int s = first; s < last; ++s) {
    from = std::min(from, begin[s]);
    to = std::max(to, end[s]);
  }
  // When no output pixel reads the sources, `to` stays 0 and `from` is the output size; the max
  // makes that an empty span rather than one of negative length.
  return {from, std::max(from, to)};
}

}  // namespace

std::vector<ScaleTap> ScaleTaps(int source, int prescale, int output) {
  std::vector<ScaleTap> taps(static_cast<std::size_t>(std::max(output, 0)));
  // The taps are still there, one per output pixel and all on source pixel 0, so their indices
  // stay valid for MapReaders.
  if (source <= 0 || prescale <= 0) return taps;
  // Output pixel o has its centre at (o + 0.5) * enlarged / output in the
  // enlarged picture; a linear filter there blends the enlarged pixels around
  // it, e0 = floor(centre - 0.5) and e0 + 1, by the fraction left over. In
  // whole numbers: centre - 0.5 = ((2o + 1) * enlarged - output) / (2 * output).
  const long enlarged = static_cast<long>(source) * prescale;
  const long span = 2L * output;
  for (int o = 0; o < output; ++o) {
    // Negative only where the output is larger than the enlarged picture; the clamp holds the
    // first pixels on the edge. With 2 source pixels, prescale 2 and output 3, the positions are
    // 1, 9 and 17 over a span of 6.
    const long position = std::max(0L, (2L * o + 1) * enlarged - output);
    const long e0 = std::min(position / span, enlarged - 1);
    const long e1 = std::min(e0 + 1, enlarged - 1);
    // At the last enlarged pixel there is no neighbour to blend with, so the fraction is dropped.
    const long fraction = position / span < enlarged - 1 ? position % span : 0;
    const int s0 = static_cast<int>(e0 / prescale);
    const int s1 = static_cast<int>(e1 / prescale);
    // Adding output, half of span, rounds to the nearest 256th. In the example above the middle
    // pixel has e0 = 1, e1 = 2 and fraction 3, so it blends source pixels 0 and 1 by (768 + 3) / 6
    // = 128.
    const int weight = static_cast<int>((fraction * kFullBlend + output) / span);
    // Two enlarged pixels of the same source pixel have one colour, so no blend is needed. For 320
    // pixels at prescale 5 and output 1600 the fraction is 0 throughout, and each tap is a single
    // pixel.
    if (s0 == s1 || weight == 0) {
      taps[o] = ScaleTap{s0, s0, 0};
    } else if (weight >= kFullBlend) {
      // Rounding reaches 256 when the fraction is within 1/512 of the next pixel; the tap is then
      // that pixel alone, which keeps stored weights in 0..255.
      taps[o] = ScaleTap{s1, s1, 0};
    } else {
      taps[o] = ScaleTap{s0, s1, weight};
    }
  }
  return taps;
}

void SharpScaler::SetSize(int width, int height, int prescale_x, int prescale_y) {
  // Everything that can fail first, into new buffers; then the swap.
  const int new_width = std::max(width, 0);
  const int new_height = std::max(height, 0);
  std::vector<ScaleTap> columns = ScaleTaps(kScreenWidth, prescale_x, new_width);
  std::vector<ScaleTap> rows = ScaleTaps(kScreenHeight, prescale_y, new_height);
  const auto row_pixels = static_cast<std::size_t>(new_width);
  const auto blended = static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [](const ScaleTap& tap) { return tap.weight != 0; }));
  std::vector<std::uint32_t> scaled_pixels(row_pixels * (new_height > 0 ? kScreenHeight : 0),
                                           0xFF000000U);
  std::vector<std::uint32_t> blended_pixels(row_pixels * blended, 0xFF000000U);
  std::vector<std::uint32_t*> output_rows(static_cast<std::size_t>(new_height));
  std::vector<ScaledCopy> copies;
  std::vector<PixelRect> fresh;
  copies.reserve(output_rows.size());
  fresh.reserve(output_rows.size());
  width_ = new_width;
  height_ = new_height;
  columns_.swap(columns);
  rows_.swap(rows);
  scaled_pixels_.swap(scaled_pixels);
  blended_pixels_.swap(blended_pixels);
  output_rows_.swap(output_rows);
  copies_.swap(copies);
  fresh_.swap(fresh);
  scaled_.fill(nullptr);
  if (!scaled_pixels_.empty()) {
    for (std::size_t s = 0; s < scaled_.size(); ++s) scaled_[s] = &scaled_pixels_[s * row_pixels];
  }
  first_alone_.fill(-1);
  last_alone_.fill(-1);
  std::size_t next_blended = 0;
  for (int y = 0; y < height_; ++y) {
    const ScaleTap& tap = rows_[y];
    if (tap.weight != 0) {
      output_rows_[y] = &blended_pixels_[next_blended++ * row_pixels];
      continue;
    }
    if (first_alone_[tap.first] < 0) first_alone_[tap.first] = y;
    last_alone_[tap.first] = y;
  }
  PointRows(0, height_);
  MapReaders(columns_, column_begin_, column_end_);
  MapReaders(rows_, row_begin_, row_end_);
  valid_ = false;
}

void SharpScaler::PointRows(int y_begin, int y_end) {
  for (int y = y_begin; y < y_end; ++y) {
    const ScaleTap& tap = rows_[y];
    // The output rows hold copies of the pointers in scaled_, so they have to be set again
    // whenever scaled_ is reordered.
    if (tap.weight == 0) output_rows_[y] = scaled_[tap.first];
  }
}

PixelRect SharpScaler::Update(std::span<const std::uint8_t, kPixelCount> pixels,
                              std::span<const DacEntry, kDacEntries> dac, int first_row,
                              int end_row) {
  if (width_ == 0 || height_ == 0) return {};
  // The framebuffer pixels that changed: columns [x0, x1) of rows [y0, y1).
  int x0 = 0;
  int x1 = kScreenWidth;
  int y0 = 0;
  int y1 = kScreenHeight;
  if (!valid_ || !std::equal(dac.begin(), dac.end(), shown_dac_.begin())) {
    std::copy(dac.begin(), dac.end(), shown_dac_.begin());
    std::transform(dac.begin(), dac.end(), colours_.begin(), ColourOf);
    std::copy(pixels.begin(), pixels.end(), shown_pixels_.begin());
    valid_ = true;
  } else {
    x0 = kScreenWidth;
    x1 = 0;
    y0 = kScreenHeight;
    y1 = 0;
    for (int y = std::max(first_row, 0); y < std::min(end_row, kScreenHeight); ++y) {
      const std::uint8_t* now = pixels.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
      std::uint8_t* shown = shown_pixels_.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
      if (std::memcmp(now, shown, kScreenWidth) == 0) continue;
      int first = 0;
      while (now[first] == shown[first]) ++first;
      int last = kScreenWidth - 1;
      while (now[last] == shown[last]) --last;
      std::memcpy(shown, now, kScreenWidth);
      x0 = std::min(x0, first);
      x1 = std::max(x1, last + 1);
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
    if (y1 == 0) return {};
  }
  const auto [ox0, ox1] = Readers(column_begin_, column_end_, x0, x1);
  const auto [oy0, oy1] = Readers(row_begin_, row_end_, y0, y1);
  const PixelRect area{ox0, oy0, ox1 - ox0, oy1 - oy0};
  // A row that no output row reads (a picture smaller than the framebuffer)
  // is kept scaled too: a scroll may bring it where one does.
  for (int y = y0; y < y1; ++y) ScaleRow(y, ox0, ox1);
  if (area.empty()) return area;
  BlendRows(oy0, oy1, ox0, ox1);
  return area;
}

void SharpScaler::ListScrollRuns(int y_begin, int y_end, int top, int end, int shift) {
  copies_.clear();
  fresh_.clear();
  for (int y = y_begin; y < y_end; ++y) {
    // The old output row that showed alone the row that row y now shows.
    const ScaleTap& tap = rows_[y];
    int from = -1;
    if (tap.weight == 0 && tap.first >= top && tap.first + shift < end) {
      const int source = tap.first + shift;
      if (first_alone_[source] >= 0) {
        from = std::min(first_alone_[source] + (y - first_alone_[tap.first]), last_alone_[source]);
      }
    } else if (tap.weight != 0 && tap.first >= top && tap.second + shift < end) {
      // A row that blended the same two rows, further down, by the same
      // weight; the one that goes on the current run, if any.
      const ScaleTap moved{tap.first + shift, tap.second + shift, tap.weight};
      const int run_distance = copies_.empty() ? 0 : copies_.back().distance;
      for (int other = row_begin_[moved.first]; other < row_end_[moved.first]; ++other) {
        if (!(rows_[other] == moved)) continue;
        if (from < 0 || other - y == run_distance) from = other;
      }
    }
    if (from < 0) {
      if (!fresh_.empty() && fresh_.back().y + fresh_.back().height == y) {
        ++fresh_.back().height;
      } else {
        fresh_.push_back(PixelRect{0, y, width_, 1});
      }
      continue;
    }
    const int distance = from - y;
    if (!copies_.empty() && copies_.back().y + copies_.back().height == y &&
        copies_.back().distance == distance) {
      ++copies_.back().height;
    } else {
      copies_.push_back(ScaledCopy{y, 1, distance});
    }
  }
}

ScaledScroll SharpScaler::Scroll(int top, int end, int shift) {
  top = std::max(top, 0);
  end = std::min(end, kScreenHeight);
  copies_.clear();
  fresh_.clear();
  if (!valid_ || width_ == 0 || height_ == 0 || shift <= 0 || top + shift >= end) return {};
  std::memmove(shown_pixels_.data() + static_cast<std::ptrdiff_t>(top) * kScreenWidth,
               shown_pixels_.data() + static_cast<std::ptrdiff_t>(top + shift) * kScreenWidth,
               static_cast<std::size_t>(end - top - shift) * kScreenWidth);
  // The output rows that read a row that moved, and those that read the
  // rows left at the bottom.
  const auto [out_begin, out_end] = Readers(row_begin_, row_end_, top, end - shift);
  const auto [touched_begin, touched_end] = Readers(row_begin_, row_end_, top, end);
  ListScrollRuns(out_begin, out_end, top, end, shift);
  std::rotate(scaled_.begin() + top, scaled_.begin() + top + shift, scaled_.begin() + end);
  // The rows left at the bottom got the pixels of the rows at the top; they
  // show what they showed, and so do the output rows that read only them:
  // only the blended rows that read a row that moved are worked out anew.
  // What they showed is now `shift` rows up, where the scroll is that tall.
  const auto row_bytes = static_cast<std::size_t>(width_) * sizeof(std::uint32_t);
  for (int y = end - shift; y < end; ++y) {
    if (y - shift >= top) {
      std::memcpy(scaled_[static_cast<std::size_t>(y)],
                  scaled_[static_cast<std::size_t>(y - shift)], row_bytes);
    } else {
      ScaleRow(y, 0, width_);
    }
  }
  PointRows(touched_begin, touched_end);
  BlendRows(out_begin, out_end, 0, width_);

  ScaledScroll result;
  result.copies = {copies_.data(), copies_.size()};
  result.fresh = {fresh_.data(), fresh_.size()};
  if (out_end <= out_begin) return result;
  // In brief: the longest run, if it is at least half of the rows.
  const auto longest = std::max_element(
      copies_.begin(), copies_.end(),
      [](const ScaledCopy& a, const ScaledCopy& b) { return a.height < b.height; });
  if (longest == copies_.end() || longest->height * 2 < out_end - out_begin) {
    result.redrawn = {PixelRect{0, out_begin, width_, out_end - out_begin}, PixelRect{}};
    return result;
  }
  result.y = longest->y;
  result.height = longest->height;
  result.distance = longest->distance;
  result.redrawn = {
      PixelRect{0, out_begin, width_, longest->y - out_begin},
      PixelRect{0, longest->y + longest->height, width_, out_end - longest->y - longest->height}};
  return result;
}

void SharpScaler::ScaleRow(int source_row, int x_begin, int x_end) {
  std::uint32_t* row = scaled_[static_cast<std::size_t>(source_row)];
  const std::uint8_t* source =
      shown_pixels_.data() + static_cast<std::ptrdiff_t>(source_row) * kScreenWidth;
  for (int x = x_begin; x < x_end; ++x) {
    const ScaleTap& tap = columns_[x];
    std::uint32_t colour = colours_[source[tap.first]];
    if (tap.weight != 0) colour = Blend(colour, colours_[source[tap.second]], tap.weight);
    row[x] = colour;
  }
}

void SharpScaler::BlendRows(int y_begin, int y_end, int x_begin, int x_end) {
  if (x_end <= x_begin) return;
  const auto bytes = static_cast<std::size_t>(x_end - x_begin) * sizeof(std::uint32_t);
  for (int y = y_begin; y < y_end; ++y) {
    const ScaleTap& tap = rows_[y];
    // An unblended row points at a shared scaled row, which must not be written here.
    if (tap.weight == 0) continue;
    // Byte by byte, as Blend does each channel, so that it runs wide: the
    // sum stays below 65536.
    const auto* upper = reinterpret_cast<const std::uint8_t*>(scaled_[tap.first] + x_begin);
    const auto* lower = reinterpret_cast<const std::uint8_t*>(scaled_[tap.second] + x_begin);
    auto* out =
        reinterpret_cast<std::uint8_t*>(output_rows_[static_cast<std::size_t>(y)] + x_begin);
    const auto wb = static_cast<std::uint16_t>(tap.weight);
    const auto wa = static_cast<std::uint16_t>(kFullBlend - tap.weight);
    for (std::size_t i = 0; i < bytes; ++i) {
      const auto sum = static_cast<std::uint16_t>(upper[i] * wa + lower[i] * wb + 128U);
      out[i] = static_cast<std::uint8_t>(sum >> 8);
    }
  }
}

}  // namespace velmox::platform
