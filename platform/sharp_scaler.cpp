#include "platform/sharp_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace velmox::platform {

namespace {

std::uint32_t Expand(std::uint8_t component) { return EightBitComponent(component); }

std::uint32_t ColourOf(const DacEntry& entry) {
  return 0xFF000000U | (Expand(entry.red) << 16) | (Expand(entry.green) << 8) | Expand(entry.blue);
}

// a * (256 - weight) / 256 + b * weight / 256 for each 8-bit channel, rounded.
// Two channels at a time: each lane keeps 16 bits, and 255 * 256 + 128 fits.
std::uint32_t Blend(std::uint32_t a, std::uint32_t b, int weight) {
  const auto wb = static_cast<std::uint32_t>(weight);
  const std::uint32_t wa = kFullBlend - wb;
  const std::uint32_t red_blue =
      (((a & 0xFF00FFU) * wa + (b & 0xFF00FFU) * wb + 0x800080U) >> 8) & 0xFF00FFU;
  const std::uint32_t alpha_green =
      (((a >> 8) & 0xFF00FFU) * wa + ((b >> 8) & 0xFF00FFU) * wb + 0x800080U) & 0xFF00FF00U;
  return red_blue | alpha_green;
}

// For each source pixel, the output pixels whose taps read it: [begin, end).
template <std::size_t kSources>
void MapReaders(const std::vector<ScaleTap>& taps, std::array<int, kSources>& begin,
                std::array<int, kSources>& end) {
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
  int from = begin[first];
  int to = 0;
  for (int s = first; s < last; ++s) {
    from = std::min(from, begin[s]);
    to = std::max(to, end[s]);
  }
  return {from, std::max(from, to)};
}

}  // namespace

std::vector<ScaleTap> ScaleTaps(int source, int prescale, int output) {
  std::vector<ScaleTap> taps(static_cast<std::size_t>(std::max(output, 0)));
  if (source <= 0 || prescale <= 0) return taps;
  // Output pixel o has its centre at (o + 0.5) * enlarged / output in the
  // enlarged picture; a linear filter there blends the enlarged pixels around
  // it, e0 = floor(centre - 0.5) and e0 + 1, by the fraction left over. In
  // whole numbers: centre - 0.5 = ((2o + 1) * enlarged - output) / (2 * output).
  const long enlarged = static_cast<long>(source) * prescale;
  const long span = 2L * output;
  for (int o = 0; o < output; ++o) {
    const long position = std::max(0L, (2L * o + 1) * enlarged - output);
    const long e0 = std::min(position / span, enlarged - 1);
    const long e1 = std::min(e0 + 1, enlarged - 1);
    const long fraction = position / span < enlarged - 1 ? position % span : 0;
    const int s0 = static_cast<int>(e0 / prescale);
    const int s1 = static_cast<int>(e1 / prescale);
    const int weight = static_cast<int>((fraction * kFullBlend + output) / span);
    if (s0 == s1 || weight == 0) {
      taps[o] = ScaleTap{s0, s0, 0};
    } else if (weight >= kFullBlend) {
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
  std::vector<std::uint32_t> output(static_cast<std::size_t>(new_width) * new_height, 0xFF000000U);
  std::array<std::vector<std::uint32_t>, 2> scaled_rows = {
      std::vector<std::uint32_t>(static_cast<std::size_t>(new_width)),
      std::vector<std::uint32_t>(static_cast<std::size_t>(new_width))};
  std::vector<std::uint32_t*> output_rows(static_cast<std::size_t>(new_height));
  for (std::size_t y = 0; y < output_rows.size(); ++y) {
    output_rows[y] = output.data() + y * static_cast<std::size_t>(new_width);
  }
  width_ = new_width;
  height_ = new_height;
  columns_.swap(columns);
  rows_.swap(rows);
  output_.swap(output);
  output_rows_.swap(output_rows);
  scaled_rows_.swap(scaled_rows);
  scaled_row_source_ = {-1, -1};
  MapReaders(columns_, column_begin_, column_end_);
  MapReaders(rows_, row_begin_, row_end_);
  unblended_row_.fill(-1);
  for (int y = height_ - 1; y >= 0; --y) {
    if (rows_[y].weight == 0) unblended_row_[rows_[y].first] = y;
  }
  moved_from_.fill(-1);
  valid_ = false;
}

ScaledArea SharpScaler::Update(std::span<const std::uint8_t, kPixelCount> pixels,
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
  const ScaledArea area{ox0, oy0, ox1 - ox0, oy1 - oy0};
  if (!area.empty()) Render(area);
  return area;
}

bool SharpScaler::RowRepeats(int y, int distance, int top, int end) const {
  const int other = y + distance;
  if (other < 0 || other >= height_) return false;
  const ScaleTap& tap = rows_[y];
  const ScaleTap& moved = rows_[other];
  return tap.first >= top && tap.second >= top && moved.second < end &&
         moved.first == tap.first + shift_ && moved.second == tap.second + shift_ &&
         moved.weight == tap.weight;
}

ScaledScroll SharpScaler::Scroll(int top, int end, int shift) {
  top = std::max(top, 0);
  end = std::min(end, kScreenHeight);
  if (!valid_ || width_ == 0 || height_ == 0 || shift <= 0 || top + shift >= end) return {};
  for (int y = top; y + shift < end; ++y) {
    std::memcpy(shown_pixels_.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth,
                shown_pixels_.data() + static_cast<std::ptrdiff_t>(y + shift) * kScreenWidth,
                kScreenWidth);
  }
  shift_ = shift;
  // The output rows that read a row that moved.
  const auto [out_begin, out_end] = Readers(row_begin_, row_end_, top, end - shift);
  ScaledScroll result;
  if (out_end <= out_begin) return result;
  // Where the output repeats with the scroll, the longest band of rows that
  // all take what the rows `distance` further down held.
  const int distance = row_begin_[top + shift] - row_begin_[top];
  int band_begin = out_begin;
  while (band_begin < out_end && !RowRepeats(band_begin, distance, top, end)) ++band_begin;
  int band_end = band_begin;
  while (band_end < out_end && RowRepeats(band_end, distance, top, end)) ++band_end;
  const ScaledArea above{0, out_begin, width_, band_begin - out_begin};
  const ScaledArea below{0, band_end, width_, out_end - band_end};
  if (band_end > band_begin && (band_end - band_begin) * 2 >= out_end - out_begin) {
    // The rows trade places; the `distance` rows after the band, which took
    // the rows from its top, get back what they held, now at the band's end.
    const auto first = output_rows_.begin() + band_begin;
    std::rotate(first, first + distance, output_rows_.begin() + band_end + distance);
    for (int y = band_end; y < band_end + distance; ++y) {
      std::memcpy(Row(y), output_rows_[static_cast<std::size_t>(y - distance)],
                  static_cast<std::size_t>(width_) * sizeof(std::uint32_t));
    }
    result.y = band_begin;
    result.height = band_end - band_begin;
    result.distance = distance;
    result.redrawn = {above, below};
    if (!above.empty()) Render(above);
    if (!below.empty()) Render(below);
    return result;
  }
  // Else row by row: the rows that moved are copied from the output rows
  // that blended them the same way, before those are rewritten.
  for (int y = top; y + shift < end; ++y) moved_from_[y] = y + shift;
  const ScaledArea all{0, out_begin, width_, out_end - out_begin};
  Render(all);
  moved_from_.fill(-1);
  result.redrawn = {all, ScaledArea{}};
  return result;
}

int SharpScaler::MovedOutputRow(int y) const {
  const ScaleTap& tap = rows_[y];
  const int first = moved_from_[tap.first];
  if (first < 0 || moved_from_[tap.second] != tap.second + shift_) return -1;
  const ScaleTap moved{first, tap.second + shift_, tap.weight};
  for (int other = row_begin_[first]; other < row_end_[first]; ++other) {
    if (rows_[other] == moved) return other;
  }
  return -1;
}

const std::uint32_t* SharpScaler::ScaledRow(int source_row, int x_begin, int x_end) {
  for (int slot = 0; slot < 2; ++slot) {
    if (scaled_row_source_[slot] == source_row) {
      next_scaled_slot_ = 1 - slot;
      return scaled_rows_[slot].data();
    }
  }
  const int slot = next_scaled_slot_;
  next_scaled_slot_ = 1 - slot;
  scaled_row_source_[slot] = source_row;
  std::uint32_t* row = scaled_rows_[slot].data();
  // A row that moved up is shown alone by an output row further down that
  // the rendering has not reached yet: its scaled pixels are there.
  const int moved = moved_from_[source_row];
  if (moved >= 0 && unblended_row_[moved] >= 0) {
    const std::uint32_t* shown = pixel_at(x_begin, unblended_row_[moved]);
    std::copy(shown, shown + (x_end - x_begin), row + x_begin);
    return row;
  }
  const std::uint8_t* source =
      shown_pixels_.data() + static_cast<std::ptrdiff_t>(source_row) * kScreenWidth;
  for (int x = x_begin; x < x_end; ++x) {
    const ScaleTap& tap = columns_[x];
    std::uint32_t colour = colours_[source[tap.first]];
    if (tap.weight != 0) colour = Blend(colour, colours_[source[tap.second]], tap.weight);
    row[x] = colour;
  }
  return row;
}

void SharpScaler::Render(const ScaledArea& area) {
  // The scaled rows hold only this area's columns.
  scaled_row_source_ = {-1, -1};
  const int x_end = area.x + area.width;
  // From the top down, so that rows that moved up are read before they are
  // written: each is read only by output rows above its own.
  for (int y = area.y; y < area.y + area.height; ++y) {
    const ScaleTap& tap = rows_[y];
    std::uint32_t* out = Row(y) + area.x;
    const int moved = MovedOutputRow(y);
    if (moved >= 0) {
      const std::uint32_t* shown = pixel_at(area.x, moved);
      std::copy(shown, shown + area.width, out);
      continue;
    }
    const std::uint32_t* upper = ScaledRow(tap.first, area.x, x_end) + area.x;
    if (tap.weight == 0) {
      std::copy(upper, upper + area.width, out);
      continue;
    }
    const std::uint32_t* lower = ScaledRow(tap.second, area.x, x_end) + area.x;
    for (int x = 0; x < area.width; ++x) out[x] = Blend(upper[x], lower[x], tap.weight);
  }
}

}  // namespace velmox::platform
