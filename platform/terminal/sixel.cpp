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

// The rows of one column of a band that one colour sets.
struct ColumnSixel {
  int x = 0;
  std::uint8_t colour = 0;
  std::uint8_t bits = 0;
};

// One colour's sixels across a band, from its columns in order: the columns
// between them empty, equal neighbours one run, nothing after the last.
void AppendColourRuns(std::span<const ColumnSixel> columns, std::string& out) {
  int end = 0;  // the column after the run so far
  int run = 0;
  std::uint8_t bits = 0;
  for (const ColumnSixel& column : columns) {
    if (run > 0 && column.x == end && column.bits == bits) {
      ++run;
    } else {
      if (run > 0) AppendRun(static_cast<char>(kEmpty + bits), run, out);
      if (column.x > end) AppendRun(kEmpty, column.x - end, out);
      run = 1;
      bits = column.bits;
    }
    end = column.x + 1;
  }
  if (run > 0) AppendRun(static_cast<char>(kEmpty + bits), run, out);
}

// The colours of one band, column after column: for each column the
// colours in it, each once with the rows it sets, in `found`; how many
// columns each colour is in, added to `counts`. Returns how many were found.
std::size_t ReadBand(std::span<const std::uint8_t* const> rows, int width,
                     std::vector<ColumnSixel>& found, std::span<int, kDacEntries> counts) {
  std::size_t count = 0;
  std::size_t previous = 0;  // where the column before starts
  for (int x = 0; x < width; ++x) {
    const std::size_t column = count;
    // A picture scaled up repeats most columns.
    bool repeated = x > 0;
    for (std::size_t r = 0; r < rows.size() && repeated; ++r) {
      repeated = rows[r][x] == rows[r][x - 1];
    }
    if (repeated) {
      for (std::size_t i = previous; i < column; ++i) {
        found[count] = found[i];
        found[count++].x = x;
        ++counts[found[i].colour];
      }
      previous = column;
      continue;
    }
    // Mostly a row has the colour of the row above.
    std::size_t last = column;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::uint8_t colour = rows[r][x];
      if (r == 0 || found[last].colour != colour) {
        last = column;
        while (last < count && found[last].colour != colour) ++last;
        if (last == count) {
          found[count++] = ColumnSixel{x, colour, 0};
          ++counts[colour];
        }
      }
      found[last].bits |= static_cast<std::uint8_t>(1U << r);
    }
    previous = column;
  }
  return count;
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
  // The registers go before the bands but are known only after them.
  const std::size_t registers_at = out.size();
  std::array<bool, kDacEntries> used{};
  // Each band is read once: every column gives at most six colours, each
  // with the rows it sets, and those are then grouped by colour.
  const auto most = static_cast<std::size_t>(rect.width) * kBandHeight;
  std::vector<ColumnSixel> found(most);
  std::vector<ColumnSixel> by_colour(most);
  for (int band = rect.y; band < rect.y + rect.height; band += kBandHeight) {
    std::array<const std::uint8_t*, kBandHeight> rows{};
    const int band_rows = std::min(kBandHeight, rect.y + rect.height - band);
    for (int r = 0; r < band_rows; ++r) {
      rows[r] = image.indices + static_cast<std::ptrdiff_t>(band + r) * image.pitch + rect.x;
    }
    std::array<int, kDacEntries + 1> starts{};
    const std::size_t count = ReadBand(std::span(rows).first(static_cast<std::size_t>(band_rows)),
                                       rect.width, found, std::span(starts).subspan<1>());
    for (int n = 0; n < kDacEntries; ++n) starts[n + 1] += starts[n];
    // Column order is kept within each colour.
    std::array<int, kDacEntries> next{};
    std::copy_n(starts.begin(), kDacEntries, next.begin());
    for (std::size_t i = 0; i < count; ++i) {
      by_colour[static_cast<std::size_t>(next[found[i].colour]++)] = found[i];
    }
    if (band != rect.y) out += '-';
    bool first_colour = true;
    for (int n = 0; n < kDacEntries; ++n) {
      if (starts[n] == starts[n + 1]) continue;
      used[n] = true;
      if (!first_colour) out += '$';
      first_colour = false;
      out += '#';
      AppendNumber(n, out);
      AppendColourRuns(
          std::span(by_colour).subspan(static_cast<std::size_t>(starts[n]),
                                       static_cast<std::size_t>(starts[n + 1] - starts[n])),
          out);
    }
  }
  std::string registers;
  for (int n = 0; n < kDacEntries; ++n) {
    if (!used[n]) continue;
    registers += '#';
    AppendNumber(n, registers);
    registers += ";2;";
    AppendNumber(SixelPercent(dac[n].red), registers);
    registers += ';';
    AppendNumber(SixelPercent(dac[n].green), registers);
    registers += ';';
    AppendNumber(SixelPercent(dac[n].blue), registers);
  }
  out.insert(registers_at, registers);
  out += kSt;
}

}  // namespace velmox::platform
