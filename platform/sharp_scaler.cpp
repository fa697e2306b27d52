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
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  columns_ = ScaleTaps(kScreenWidth, prescale_x, width_);
  rows_ = ScaleTaps(kScreenHeight, prescale_y, height_);
  MapReaders(columns_, column_begin_, column_end_);
  MapReaders(rows_, row_begin_, row_end_);
  unblended_row_.fill(-1);
  for (int y = height_ - 1; y >= 0; --y) {
    if (rows_[y].weight == 0) unblended_row_[rows_[y].first] = y;
  }
  output_.assign(static_cast<std::size_t>(width_) * height_, 0xFF000000U);
  for (auto& row : scaled_rows_) row.assign(static_cast<std::size_t>(width_), 0);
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
    moved_from_.fill(-1);
    valid_ = true;
  } else {
    x0 = kScreenWidth;
    x1 = 0;
    y0 = kScreenHeight;
    y1 = 0;
    for (int y = std::max(first_row, 0); y < std::min(end_row, kScreenHeight); ++y) {
      const std::uint8_t* now = pixels.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
      const std::uint8_t* shown =
          shown_pixels_.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
      if (std::memcmp(now, shown, kScreenWidth) == 0) continue;
      int first = 0;
      while (now[first] == shown[first]) ++first;
      int last = kScreenWidth - 1;
      while (now[last] == shown[last]) --last;
      x0 = std::min(x0, first);
      x1 = std::max(x1, last + 1);
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
    if (y1 == 0) return {};
    TakeRows(pixels, y0, y1);
  }
  const auto [ox0, ox1] = Readers(column_begin_, column_end_, x0, x1);
  const auto [oy0, oy1] = Readers(row_begin_, row_end_, y0, y1);
  const ScaledArea area{ox0, oy0, ox1 - ox0, oy1 - oy0};
  if (!area.empty()) Render(area);
  return area;
}

void SharpScaler::TakeRows(std::span<const std::uint8_t, kPixelCount> pixels, int y0, int y1) {
  const auto now = [&](int y) {
    return pixels.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
  };
  const auto shown = [&](int y) {
    return shown_pixels_.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
  };
  const auto same = [&](int y, int earlier) {
    return std::memcmp(now(y), shown(earlier), kScreenWidth) == 0;
  };
  // A scroll up: the nearest shift at which the first and the middle changed
  // rows both hold what was further down.
  moved_from_.fill(-1);
  shift_ = 0;
  const int middle = (y0 + y1) / 2;
  for (int k = 1; y0 + k < kScreenHeight; ++k) {
    if (same(y0, y0 + k) && (middle + k >= kScreenHeight || same(middle, middle + k))) {
      shift_ = k;
      break;
    }
  }
  if (shift_ > 0) {
    for (int y = y0; y < y1 && y + shift_ < kScreenHeight; ++y) {
      if (same(y, y + shift_)) moved_from_[y] = y + shift_;
    }
  }
  for (int y = y0; y < y1; ++y) {
    std::memcpy(shown_pixels_.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth, now(y),
                kScreenWidth);
  }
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
    std::uint32_t* out = output_.data() + static_cast<std::size_t>(y) * width_ + area.x;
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
