#include "platform/terminal/sixel.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/terminal/escape.h"

namespace velmox::platform {

namespace {

constexpr int kBandHeight = 6;
constexpr char kEmpty = '?';  // a sixel with no pixel set
// A run this long or longer is sent as "! count sixel".
constexpr int kShortestRun = 4;

void AppendRun(char sixel, int count, std::string& out) {
  if (count >= kShortestRun) {
    out += '!';
    AppendNumber(count, out);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

}  // namespace

void AppendSixelImage(IndexView image, PixelRect rect, std::span<const DacEntry, kDacEntries> dac,
                      std::string& out) {
  if (rect.empty()) return;
  // Square pixels, the unset ones left as they are, no grid.
  out += kDcs;
  out += "9;1;0q\"1;1;";
  AppendNumber(rect.width, out);
  out += ';';
  AppendNumber(rect.height, out);
  std::array<bool, kDacEntries> used{};
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const std::uint8_t* row = image.indices + static_cast<std::ptrdiff_t>(y) * image.pitch;
    for (int x = rect.x; x < rect.x + rect.width; ++x) used[row[x]] = true;
  }
  for (int n = 0; n < kDacEntries; ++n) {
    if (!used[n]) continue;
    out += '#';
    AppendNumber(n, out);
    out += ";2;";
    AppendNumber(SixelPercent(dac[n].red), out);
    out += ';';
    AppendNumber(SixelPercent(dac[n].green), out);
    out += ';';
    AppendNumber(SixelPercent(dac[n].blue), out);
  }
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(rect.width));
  for (int band = rect.y; band < rect.y + rect.height; band += kBandHeight) {
    const int band_rows = std::min(kBandHeight, rect.y + rect.height - band);
    std::array<bool, kDacEntries> in_band{};
    for (int y = band; y < band + band_rows; ++y) {
      const std::uint8_t* row = image.indices + static_cast<std::ptrdiff_t>(y) * image.pitch;
      for (int x = rect.x; x < rect.x + rect.width; ++x) in_band[row[x]] = true;
    }
    if (band != rect.y) out += '-';
    bool first_colour = true;
    for (int n = 0; n < kDacEntries; ++n) {
      if (!in_band[n]) continue;
      std::fill(bits.begin(), bits.end(), 0);
      for (int r = 0; r < band_rows; ++r) {
        const std::uint8_t* row =
            image.indices + static_cast<std::ptrdiff_t>(band + r) * image.pitch + rect.x;
        for (int x = 0; x < rect.width; ++x) {
          if (row[x] == n) bits[x] |= static_cast<std::uint8_t>(1U << r);
        }
      }
      if (!first_colour) out += '$';
      first_colour = false;
      out += '#';
      AppendNumber(n, out);
      // Trailing empty sixels are left out.
      int end = rect.width;
      while (end > 0 && bits[end - 1] == 0) --end;
      int x = 0;
      while (x < end) {
        const std::uint8_t value = bits[x];
        int run = 1;
        while (x + run < end && bits[x + run] == value) ++run;
        AppendRun(static_cast<char>(kEmpty + value), run, out);
        x += run;
      }
    }
  }
  out += kSt;
}

}  // namespace velmox::platform
