/*
 * Checks the sharp enlargement of the framebuffer, first the taps of a single axis and then the
 * scaled picture. A tap names two source pixels and the second one's share; once the taps are
 * checked by their geometry, the scaler's own row and column taps tell the later tests which
 * colours to expect and which area an update must report. Partial updates and scrolls are then
 * held to a second scaler, given the same size and picture and drawn from nothing, whose output
 * must match exactly. Each scaler is sized before it draws, and a scroll is told between two
 * updates, once the test has moved its own picture.
 */
#include "platform/sharp_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace velmox::platform {
namespace {

using Pixels = std::array<std::uint8_t, kPixelCount>;
using Dac = std::array<DacEntry, kDacEntries>;

// One axis of a picture: `source` pixels enlarged `prescale` times, smoothed to `output`.
struct Axis {
  // The prescale need not divide the output: 320 pixels enlarged 3 times make 960, which {320, 3,
  // 933} then brings down to 933.
  int source, prescale, output;
};

std::string Describe(const Axis& axis) {
  return std::to_string(axis.source) + " x" + std::to_string(axis.prescale) + " -> " +
         std::to_string(axis.output);
}

// The axes of the window sizes in use: whole blocks, near-whole and letterboxed.
const Axis kSharpAxes[] = {
    {320, 4, 1280}, {200, 5, 960},  {320, 3, 960},  {200, 4, 720},  {320, 5, 1440}, {200, 6, 1080},
    {320, 3, 933},  {200, 4, 700},  {320, 2, 640},  {200, 3, 480},  {320, 1, 320},  {200, 2, 240},
    {320, 8, 2400}, {200, 9, 1800}, {320, 5, 1600}, {200, 6, 1200},
};

TEST(ScaleTaps, WholeBlocksTakeEachOutputPixelFromOneSourcePixel) {
  const Axis axes[] = {{320, 5, 1600}, {200, 6, 1200}, {320, 10, 3200}, {320, 1, 320}};
  for (const Axis& axis : axes) {
    SCOPED_TRACE(Describe(axis));
    const auto taps = ScaleTaps(axis.source, axis.prescale, axis.output);
    ASSERT_EQ(taps.size(), static_cast<std::size_t>(axis.output));
    for (int o = 0; o < axis.output; ++o) {
      // With output equal to source times prescale no output pixel straddles a seam, so both
      // indices are the quotient and the weight is 0: at prescale 6, output pixel 13 takes source
      // pixel 2 alone.
      ASSERT_EQ(taps[o], (ScaleTap{o / axis.prescale, o / axis.prescale, 0})) << "output " << o;
    }
  }
}

TEST(ScaleTaps, BlendOnlyTwoNeighboursAndOnlyWithinHalfAPixelOfTheirSeam) {
  for (const Axis& axis : kSharpAxes) {
    SCOPED_TRACE(Describe(axis));
    const auto taps = ScaleTaps(axis.source, axis.prescale, axis.output);
    ASSERT_EQ(taps.size(), static_cast<std::size_t>(axis.output));
    // Marks the source pixels that at least one output pixel shows unblended.
    std::vector<bool> seen_alone(axis.source, false);
    for (int o = 0; o < axis.output; ++o) {
      const ScaleTap& tap = taps[o];
      ASSERT_GE(tap.first, 0);
      ASSERT_LT(tap.second, axis.source);
      ASSERT_GE(tap.weight, 0);
      // A full blend is not a valid tap: an output pixel showing one source pixel alone has to
      // name it as `first`, with weight 0.
      ASSERT_LT(tap.weight, kFullBlend);
      if (o > 0) {
        ASSERT_GE(tap.first, taps[o - 1].first) << "output " << o << " goes back";
      }
      // Doubled, in units of 1 / source output pixels: the output pixel's
      // centre, and the left edge of source pixel s.
      const long centre = (2L * o + 1) * axis.source;
      // Doubling keeps the centres, which lie at half pixels, in whole numbers. For 320 to 933 the
      // seam between source pixels 0 and 1 is at 1866. Output pixel 2 has its centre at 5 * 320 =
      // 1600, 266 away, so it may blend; output pixel 3 is at 2240, 374 away, and must stand
      // alone.
      const auto edge = [&](int s) { return 2L * s * axis.output; };
      if (tap.weight == 0) {
        ASSERT_EQ(tap.second, tap.first) << "output " << o;
        ASSERT_GE(centre, edge(tap.first)) << "output " << o << " is not in its source pixel";
        // Both bounds include the edge, so a centre exactly on a seam may be given to either side.
        ASSERT_LE(centre, edge(tap.first + 1)) << "output " << o << " is not in its source pixel";
        seen_alone[tap.first] = true;
        continue;
      }
      ASSERT_EQ(tap.second, tap.first + 1) << "output " << o << " blends non-neighbours";
      const long seam = edge(tap.second);
      // Half an output pixel is `source` in these units. At exactly that distance the output pixel
      // only touches the seam and covers nothing of the other side, hence the strict comparison.
      ASSERT_LT(std::abs(centre - seam), axis.source) << "output " << o << " is off the seam";
      // The nearer neighbour weighs more.
      if (centre > seam) {
        // An even blend is accepted on either side of the seam, and a centre exactly on it is held
        // to neither bound.
        EXPECT_GE(tap.weight, kFullBlend / 2) << "output " << o;
      } else if (centre < seam) {
        EXPECT_LE(tap.weight, kFullBlend / 2) << "output " << o;
      }
    }
    // Blending reaches less than half an output pixel to each side of a seam. A source pixel at
    // least two output pixels wide therefore keeps a middle at least one wide, which must contain
    // some centre. Below that, as at 200 to 240, the middle is only 0.2 wide and may contain none.
    if (axis.output >= 2 * axis.source) {
      EXPECT_EQ(std::count(seen_alone.begin(), seen_alone.end(), false), 0)
          << "some source pixel is only ever blended";
    }
  }
}

// A picture of random pixels through a DAC that uses the whole 6-bit range.
struct Picture {
  // Zeroed, so a pixel that a test leaves alone shows DAC entry 0; the expansion test counts on
  // this for its first pixel.
  Pixels pixels{};
  Dac dac{};
};

// The same seed gives the same picture on every run, so a failure can be repeated.
Picture RandomPicture(unsigned seed) {
  std::mt19937 random(seed);
  Picture picture;
  for (auto& pixel : picture.pixels) pixel = static_cast<std::uint8_t>(random());
  for (auto& entry : picture.dac) {
    // A braced list is evaluated left to right, which fixes the component each random number goes
    // to. The remainder keeps each one within six bits.
    entry =
        DacEntry{static_cast<std::uint8_t>(random() % 64), static_cast<std::uint8_t>(random() % 64),
                 static_cast<std::uint8_t>(random() % 64)};
  }
  return picture;
}

// The top two bits fill the two low ones, so the ends of the range stay the ends: 0 gives 0 and 63
// gives 252 | 3 = 255, where a plain shift would stop at 252.
std::uint32_t Eight(std::uint8_t six) { return (six << 2) | (six >> 4); }

// Works the colour out from the picture alone, without the scaler, as opaque alpha, red, green and
// blue from the top byte down.
std::uint32_t ColourAt(const Picture& picture, int x, int y) {
  const DacEntry entry = picture.dac[picture.pixels[y * kScreenWidth + x]];
  return 0xFF000000U | (Eight(entry.red) << 16) | (Eight(entry.green) << 8) | Eight(entry.blue);
}

// Packs the rows without gaps, so pixel (x, y) is at y * width + x, and copies them, so the result
// can be compared after the scaler has drawn again.
std::vector<std::uint32_t> OutputOf(const SharpScaler& scaler) {
  std::vector<std::uint32_t> output;
  for (const std::uint32_t* row : scaler.rows())
    output.insert(output.end(), row, row + scaler.width());
  return output;
}

TEST(SharpScaler, ExpandsSixBitComponentsByRepeatingTheirTopBits) {
  Picture picture;
  picture.dac[1] = DacEntry{63, 32, 0};
  picture.dac[2] = DacEntry{1, 16, 62};
  picture.pixels[1] = 1;
  picture.pixels[2] = 2;
  SharpScaler scaler;
  // One output pixel per source pixel, so that the colours are seen without any blending.
  scaler.SetSize(kScreenWidth, kScreenHeight, 1, 1);
  scaler.Update(picture.pixels, picture.dac);
  EXPECT_EQ(*scaler.pixel_at(0, 0), 0xFF000000U);
  // 63 gives FF, 32 gives 128 | 2 = 82 in hex, and 0 stays 0.
  EXPECT_EQ(*scaler.pixel_at(1, 0), 0xFFFF8200U);
  // 1 gives 04, as its top bits are zero; 16 gives 64 | 1 = 41 in hex, and 62 gives 248 | 3 = FB.
  EXPECT_EQ(*scaler.pixel_at(2, 0), 0xFF0441FBU);
}

TEST(SharpScaler, AtWholeBlocksEveryOutputPixelIsItsSourcePixel) {
  const Picture picture = RandomPicture(1);
  SharpScaler scaler;
  scaler.SetSize(1600, 1200, 5, 6);
  // The first update after a size is set has no earlier output to build on and reports the whole
  // picture.
  EXPECT_EQ(scaler.Update(picture.pixels, picture.dac), (PixelRect{0, 0, 1600, 1200}));
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      ASSERT_EQ(*scaler.pixel_at(x, y), ColourAt(picture, x / 5, y / 6)) << x << "," << y;
    }
  }
}

// Whether each 8-bit channel of `colour` is within one step of the blend of
// the four neighbours by the taps' weights (with weight 0 only the first
// counts), and lies between those neighbours.
bool IsTheirBlend(std::uint32_t colour, const std::array<std::uint32_t, 4>& neighbours,
                  const ScaleTap& column, const ScaleTap& row) {
  const double across = static_cast<double>(column.weight) / kFullBlend;
  const double down = static_cast<double>(row.weight) / kFullBlend;
  // The order must match that of the neighbours handed in: the first row's two columns, then the
  // second row's. With a quarter across and half down the shares are 0.375, 0.125, 0.375 and
  // 0.125, which add up to 1.
  const std::array<double, 4> shares = {(1 - across) * (1 - down), across * (1 - down),
                                        (1 - across) * down, across * down};
  // The alpha byte is checked like a colour. It is FF in all four neighbours, so the bounds below
  // leave it no other value.
  for (int shift = 0; shift < 32; shift += 8) {
    const auto channel = [shift](std::uint32_t c) {
      return static_cast<int>((c >> shift) & 0xFFU);
    };
    double expected = 0;
    int low = 0xFF;
    int high = 0;
    for (int i = 0; i < 4; ++i) {
      expected += shares[i] * channel(neighbours[i]);
      low = std::min(low, channel(neighbours[i]));
      high = std::max(high, channel(neighbours[i]));
    }
    const int actual = channel(colour);
    // One step leaves room for rounding, while the bounds stay strict: where all four neighbours
    // agree in a channel, the blend must equal them.
    if (actual < low || actual > high || std::abs(actual - expected) > 1.0) return false;
  }
  return true;
}

struct Size {
  int width, height, prescale_x, prescale_y;
};

std::string Describe(const Size& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Picture sizes of windows of 1280x960, 960x720, 1000x700, 1920x1080, 640x480, 320x240.
const Size kSizes[] = {{1280, 960, 4, 5},  {960, 720, 3, 4}, {933, 700, 3, 4},
                       {1440, 1080, 5, 6}, {640, 480, 2, 3}, {320, 240, 1, 2}};

TEST(SharpScaler, ElsewhereEachPixelIsASourceColourOrABlendOfItsNeighbours) {
  const Picture picture = RandomPicture(2);
  for (const Size& size : kSizes) {
    SCOPED_TRACE(Describe(size));
    SharpScaler scaler;
    scaler.SetSize(size.width, size.height, size.prescale_x, size.prescale_y);
    scaler.Update(picture.pixels, picture.dac);
    long exact = 0;
    for (int y = 0; y < size.height; ++y) {
      const ScaleTap row = scaler.row_taps()[y];
      for (int x = 0; x < size.width; ++x) {
        const ScaleTap column = scaler.column_taps()[x];
        const std::uint32_t colour = *scaler.pixel_at(x, y);
        // Only a pixel alone on both axes must match exactly; a blend on either axis already mixes
        // two source pixels.
        if (row.weight == 0 && column.weight == 0) {
          ASSERT_EQ(colour, ColourAt(picture, column.first, row.first)) << x << "," << y;
          ++exact;
          continue;
        }
        const std::array<std::uint32_t, 4> neighbours = {
            ColourAt(picture, column.first, row.first), ColourAt(picture, column.second, row.first),
            ColourAt(picture, column.first, row.second),
            ColourAt(picture, column.second, row.second)};
        ASSERT_TRUE(IsTheirBlend(colour, neighbours, column, row))
            << std::hex << colour << " at " << std::dec << x << "," << y;
      }
    }
    EXPECT_GT(exact * 2, static_cast<long>(size.width) * size.height)
        << "most of the picture is not blended";
  }
}

// The smallest rectangle of output pixels that read a source pixel in `changed`.
PixelRect Readers(const SharpScaler& scaler, const std::vector<bool>& changed) {
  // The minima start past the end and the maxima at 0, so the first reader sets all four. `x1` is
  // at least 1 after any reader, which lets 0 stand for none at the end.
  int x0 = scaler.width(), x1 = 0, y0 = scaler.height(), y1 = 0;
  for (int y = 0; y < scaler.height(); ++y) {
    const ScaleTap row = scaler.row_taps()[y];
    for (int x = 0; x < scaler.width(); ++x) {
      const ScaleTap column = scaler.column_taps()[x];
      bool reads = false;
      // A tap of weight 0 names one pixel twice, so looking at both indices adds no false reader.
      for (const int sy : {row.first, row.second}) {
        for (const int sx : {column.first, column.second}) reads |= changed[sy * kScreenWidth + sx];
      }
      if (!reads) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y + 1);
    }
  }
  return x1 == 0 ? PixelRect{} : PixelRect{x0, y0, x1 - x0, y1 - y0};
}

TEST(SharpScaler, RewritesOnlyThePixelsThatReadAChangedSourcePixel) {
  struct Change {
    const char* what;
    std::vector<int> pixels;  // indices into the framebuffer
  };
  std::vector<int> cell;  // the 8 x 8 character cell at row 3, column 17
  for (int y = 24; y < 32; ++y) {
    for (int x = 136; x < 144; ++x) cell.push_back(y * kScreenWidth + x);
  }
  // The area is a single rectangle, so distant changes make it span what lies between them: the
  // four corners must report the whole output although few pixels differ.
  const Change changes[] = {
      {"one pixel", {100 * kScreenWidth + 100}},
      {"a character cell", cell},
      {"the corners", {0, kScreenWidth - 1, kPixelCount - kScreenWidth, kPixelCount - 1}},
      {"two far pixels", {5 * kScreenWidth + 300, 190 * kScreenWidth + 7}},
  };
  const Picture before = RandomPicture(3);
  for (const Size& size : kSizes) {
    for (const Change& change : changes) {
      SCOPED_TRACE(Describe(size) + ", " + change.what);
      SharpScaler scaler;
      scaler.SetSize(size.width, size.height, size.prescale_x, size.prescale_y);
      scaler.Update(before.pixels, before.dac);
      EXPECT_TRUE(scaler.Update(before.pixels, before.dac).empty()) << "nothing changed";

      Picture after = before;
      std::vector<bool> changed(kPixelCount, false);
      for (const int i : change.pixels) {
        // Wraps from 255 to 0, so the index differs whatever it was. The expected area follows
        // from changed indices, not from whether the two DAC entries differ in colour.
        after.pixels[i] = static_cast<std::uint8_t>(after.pixels[i] + 1);
        changed[i] = true;
      }
      // Has to be copied before the update, which draws over the scaler's rows.
      const std::vector<std::uint32_t> old_output = OutputOf(scaler);
      const PixelRect area = scaler.Update(after.pixels, after.dac);
      EXPECT_EQ(area, Readers(scaler, changed));

      SharpScaler fresh;
      fresh.SetSize(size.width, size.height, size.prescale_x, size.prescale_y);
      fresh.Update(after.pixels, after.dac);
      EXPECT_TRUE(OutputOf(scaler) == OutputOf(fresh)) << "the update differs from a full scale";
      long touched_outside = 0;
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          const bool inside =
              x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
          // Matching the full scale does not show that the report was complete: a pixel changed
          // outside the area would be missed by a receiver that redraws only the area.
          if (!inside && *scaler.pixel_at(x, y) != old_output[y * size.width + x]) {
            ++touched_outside;
          }
        }
      }
      EXPECT_EQ(touched_outside, 0);
    }
  }
}

// Rows [top, bottom) of columns [left, right) moved up by `lines`, the rows
// left free filled with `fill`.
void ScrollUp(Picture& picture, int top, int bottom, int left, int right, int lines,
              std::uint8_t fill) {
  // Top down, because each row is read from `lines` below and must not have been overwritten yet.
  // Moving rows 0 to 199 up by 8, row 191 takes row 199 and rows 192 to 199 get the fill.
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      picture.pixels[y * kScreenWidth + x] =
          y + lines < bottom ? picture.pixels[(y + lines) * kScreenWidth + x] : fill;
    }
  }
}

// Replaying what a scroll says it did on the output from before it, as a
// receiver does (the copies in order, then the fresh rows from the new
// output; or the band, then the areas redrawn), gives the new output.
void ExpectScrollReplays(const std::vector<std::uint32_t>& old_output, const ScaledScroll& moved,
                         const SharpScaler& scaler) {
  const std::vector<std::uint32_t> now = OutputOf(scaler);
  const auto width = static_cast<std::size_t>(scaler.width());
  const auto copy_row = [&](std::vector<std::uint32_t>& to, const std::vector<std::uint32_t>& from,
                            int to_row, int from_row) {
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(from_row * width), width,
                to.begin() + static_cast<std::ptrdiff_t>(to_row * width));
  };
  std::vector<std::uint32_t> replay = old_output;
  int last_end = 0;
  // Copying in place works only in this order. Rows come from below, and everything written so far
  // lies above the current row, so each copy still reads a row as it was before the scroll.
  for (const ScaledCopy& copy : moved.copies) {
    EXPECT_GT(copy.distance, 0);
    EXPECT_GE(copy.y, last_end) << "the runs go top down";
    last_end = copy.y + copy.height;
    for (int y = copy.y; y < copy.y + copy.height; ++y)
      copy_row(replay, replay, y, y + copy.distance);
  }
  for (const PixelRect& area : moved.fresh) {
    // The copy below takes whole rows whatever the area's width, so a narrower area would go
    // unnoticed without this check.
    EXPECT_EQ(area.width, scaler.width());
    for (int y = area.y; y < area.y + area.height; ++y) copy_row(replay, now, y, y);
  }
  EXPECT_TRUE(replay == now) << "the copies and the fresh rows";

  // The band moves as one, from the rows as they were.
  std::vector<std::uint32_t> brief = old_output;
  // Unlike the runs above, this reads from the untouched old output, so the result does not depend
  // on the order of the rows.
  for (int y = moved.y; y < moved.y + moved.height; ++y) {
    copy_row(brief, old_output, y, y + moved.distance);
  }
  for (const PixelRect& area : moved.redrawn) {
    for (int y = area.y; y < area.y + area.height; ++y) copy_row(brief, now, y, y);
  }
  EXPECT_TRUE(brief == now) << "the band and the areas redrawn";
}

TEST(SharpScaler, RowsThatMovedUpGiveExactlyTheOutputOfAFullScale) {
  struct Scroll {
    const char* what;
    int top, bottom, left, right, lines;
    bool repeating;  // the picture repeats every other row, so many shifts fit
  };
  const Scroll scrolls[] = {
      {"a character row, whole screen", 0, 200, 0, 320, 8, false},
      {"rows 1 to 24 and a character", 8, 200, 0, 320, 8, false},
      {"one pixel row", 0, 200, 0, 320, 1, false},
      {"three character rows of the middle", 40, 120, 0, 320, 24, false},
      {"the left half", 0, 200, 0, 160, 8, false},
      {"a repeating picture", 0, 200, 0, 320, 8, true},
  };
  Size sizes[std::size(kSizes) + 1];
  std::copy(std::begin(kSizes), std::end(kSizes), sizes);
  sizes[std::size(kSizes)] = Size{1600, 1200, 5, 6};  // whole blocks: whole output rows move
  for (const Size& size : sizes) {
    for (const Scroll& scroll : scrolls) {
      SCOPED_TRACE(Describe(size) + ", " + scroll.what);
      Picture picture = RandomPicture(6);
      if (scroll.repeating) {
        // Each later row becomes a copy of row 0 or row 1, by its parity.
        for (int y = 2; y < kScreenHeight; ++y) {
          std::copy_n(&picture.pixels[static_cast<std::size_t>(y % 2) * kScreenWidth], kScreenWidth,
                      &picture.pixels[static_cast<std::size_t>(y) * kScreenWidth]);
        }
        picture.pixels[150 * kScreenWidth + 7] = 1;  // one row unlike the others
      }
      SharpScaler scaler;
      scaler.SetSize(size.width, size.height, size.prescale_x, size.prescale_y);
      scaler.Update(picture.pixels, picture.dac);
      // Twice: the second scroll moves rows that the first one moved.
      for (int round = 0; round < 2; ++round) {
        // The fill is 3 in the first round and 4 in the second, so the rows freed by one scroll
        // can be told from those freed by the other.
        ScrollUp(picture, scroll.top, scroll.bottom, scroll.left, scroll.right, scroll.lines,
                 static_cast<std::uint8_t>(round + 3));
        // A scroll across the whole width is told; another is only compared.
        if (scroll.left == 0 && scroll.right == kScreenWidth) {
          const std::vector<std::uint32_t> old_output = OutputOf(scaler);
          // The scaler gets no picture here and has to work from the rows it keeps. The fill and
          // the new pixel reach it only with the update below.
          const ScaledScroll moved = scaler.Scroll(scroll.top, scroll.bottom, scroll.lines);
          ExpectScrollReplays(old_output, moved, scaler);
          if (size.width == 1600 && !scroll.repeating) {
            // Whole blocks: every output row that moved is one that was there.
            EXPECT_EQ(moved.height, (scroll.bottom - scroll.top - scroll.lines) * 6);
            // One source row is six output rows, so 8 lines move the band by 48; over the whole
            // screen (200 - 0 - 8) * 6 = 1152 rows move.
            EXPECT_EQ(moved.distance, scroll.lines * 6);
            // No output row blends across a seam here, so the band's ends need no redrawing.
            // Together with the replay above this means that the rows under the band keep their
            // old output until the next update.
            EXPECT_TRUE(moved.redrawn[0].empty() && moved.redrawn[1].empty());
          }
        }
        // Row 197 is among those a whole-screen scroll by 8 has freed, so the update must draw on
        // top of moved rows, and the second round then moves this pixel along.
        picture.pixels[(kScreenHeight - 3) * kScreenWidth + 5] = 9;  // a new character's pixel
        scaler.Update(picture.pixels, picture.dac);
        SharpScaler fresh;
        fresh.SetSize(size.width, size.height, size.prescale_x, size.prescale_y);
        fresh.Update(picture.pixels, picture.dac);
        EXPECT_TRUE(OutputOf(scaler) == OutputOf(fresh)) << "round " << round;
      }
    }
  }
}

// A picture smaller than the framebuffer reads only some of its rows; one
// that no output row reads, changed, and then scrolled up to where one does,
// shows what it holds.
TEST(SharpScaler, ARowNoOutputReadsIsKeptForTheScrollThatBringsItInView) {
  SharpScaler scaler;
  // More than three source rows fall to each output row, so some are skipped.
  scaler.SetSize(80, 60, 1, 1);
  std::vector<bool> read(kScreenHeight, false);
  for (const ScaleTap& tap : scaler.row_taps()) {
    read[static_cast<std::size_t>(tap.first)] = true;
    read[static_cast<std::size_t>(tap.second)] = true;
  }
  // Looks for an unread row directly below one that is read, so that a scroll by a single line
  // brings it into view. The search starts at 1 because row 0 has no row above it.
  int unread = 1;
  while (unread < kScreenHeight &&
         (read[static_cast<std::size_t>(unread)] || !read[static_cast<std::size_t>(unread - 1)])) {
    ++unread;
  }
  ASSERT_LT(unread, kScreenHeight) << "every row is read";
  Picture picture = RandomPicture(8);
  scaler.Update(picture.pixels, picture.dac);
  for (int x = 0; x < kScreenWidth; ++x) {
    picture
        .pixels[(static_cast<std::size_t>(unread) * kScreenWidth) + static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(x * 7 + 1);
  }
  // Nothing is drawn, yet the row's new pixels must not be lost. Were the row taken as seen while
  // its old colours were kept, the scroll would carry those into view and the next update would
  // find no difference to put right.
  EXPECT_TRUE(scaler.Update(picture.pixels, picture.dac).empty()) << "no output pixel changed";
  ScrollUp(picture, 0, kScreenHeight, 0, kScreenWidth, 1, 0);
  scaler.Scroll(0, kScreenHeight, 1);
  scaler.Update(picture.pixels, picture.dac);
  SharpScaler fresh;
  fresh.SetSize(80, 60, 1, 1);
  fresh.Update(picture.pixels, picture.dac);
  EXPECT_TRUE(OutputOf(scaler) == OutputOf(fresh));
}

TEST(SharpScaler, ADacChangeANewSizeOrAnInvalidationRedrawsEverything) {
  Picture picture = RandomPicture(4);
  SharpScaler scaler;
  scaler.SetSize(1280, 960, 4, 5);
  scaler.Update(picture.pixels, picture.dac);
  const PixelRect whole{0, 0, 1280, 960};

  // The remainder keeps the component within six bits, 63 going to 0, and it differs in every
  // case. One changed entry is enough for the whole output to be reported.
  picture.dac[200].red = static_cast<std::uint8_t>((picture.dac[200].red + 1) % 64);
  EXPECT_EQ(scaler.Update(picture.pixels, picture.dac), whole) << "DAC";
  SharpScaler fresh;
  fresh.SetSize(1280, 960, 4, 5);
  fresh.Update(picture.pixels, picture.dac);
  EXPECT_TRUE(OutputOf(scaler) == OutputOf(fresh)) << "the new colours are shown";

  scaler.Invalidate();
  EXPECT_EQ(scaler.Update(picture.pixels, picture.dac), whole) << "invalidated";

  // A new size alone forces the full redraw, with no call to invalidate; the update after it is
  // empty again.
  scaler.SetSize(960, 720, 3, 4);
  EXPECT_EQ(scaler.Update(picture.pixels, picture.dac), (PixelRect{0, 0, 960, 720})) << "size";
  EXPECT_TRUE(scaler.Update(picture.pixels, picture.dac).empty());
}

TEST(SharpScaler, AnEmptyOutputHasNothingToDraw) {
  const Picture picture = RandomPicture(5);
  SharpScaler scaler;
  // No size has been set yet, which must behave like the explicit size of 0 by 0 that follows.
  EXPECT_TRUE(scaler.Update(picture.pixels, picture.dac).empty());
  scaler.SetSize(0, 0, 1, 1);
  EXPECT_TRUE(scaler.Update(picture.pixels, picture.dac).empty());
}

}  // namespace
}  // namespace velmox::platform
