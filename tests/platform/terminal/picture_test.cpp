#include "platform/terminal/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/terminal/image_canvas.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/sixel.h"

namespace {

// An allocator that fails on demand: the allocation after `allocations_left`
// more throws std::bad_alloc (negative: none fails). For this test binary.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
thread_local long allocations_left = -1;

}  // namespace

// GCC takes the free of what this operator new returned for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (allocations_left == 0) throw std::bad_alloc();
  if (allocations_left > 0) --allocations_left;
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
void operator delete(void* memory) noexcept { std::free(memory); }
// NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace velmox::platform {
namespace {

using testing::ImageCanvas;
using testing::TextPicture;

int Nearest(const ScaleTap& tap) { return tap.weight < kFullBlend / 2 ? tap.first : tap.second; }

std::uint32_t Rgb8(const DacEntry& entry) {
  return (std::uint32_t{EightBitComponent(entry.red)} << 16) |
         (std::uint32_t{EightBitComponent(entry.green)} << 8) | EightBitComponent(entry.blue);
}

// A DAC component as it comes back from a sixel register: the share of 63
// in whole percents, to the nearest, then as 8 bits.
std::uint32_t Percent8(std::uint8_t six_bit) {
  const long percent = std::lround(six_bit * 100.0 / 63.0);
  return static_cast<std::uint32_t>((percent * 255 + 50) / 100);
}

std::uint32_t SixelRgb(const DacEntry& entry) {
  return (Percent8(entry.red) << 16) | (Percent8(entry.green) << 8) | Percent8(entry.blue);
}

// The screen shows the framebuffer through the DAC where the renderer put
// it, and black around it. Kitty shows the window's pixels exactly, and at
// every pixel that the scaler takes from one framebuffer pixel alone, that
// pixel's colour; sixel shows at each pixel the framebuffer pixel nearest to
// its centre, in the register's percents, and kitty that composes the same
// in the DAC's colours exactly.
void ExpectPicture(const ImageCanvas& canvas, const PictureRenderer& renderer, const Vga& vga,
                   int cell_width, int cell_height) {
  const PicturePlacement& place = renderer.placement();
  const PicturePipeline& scaled = renderer.picture();
  const std::vector<ScaleTap> columns = ScaleTaps(kScreenWidth, place.prescale_x, place.width);
  const std::vector<ScaleTap> rows = ScaleTaps(kScreenHeight, place.prescale_y, place.height);
  const int left = place.column * cell_width;
  const int top = place.row * cell_height;
  const auto pixels = vga.pixels();
  const auto dac = vga.dac();
  int wrong = 0;
  for (int y = 0; y < canvas.height() && wrong < 5; ++y) {
    for (int x = 0; x < canvas.width() && wrong < 5; ++x) {
      const int px = x - left;
      const int py = y - top;
      std::uint32_t expected = 0;
      if (px >= 0 && py >= 0 && px < place.width && py < place.height) {
        const ScaleTap column = columns[static_cast<std::size_t>(px)];
        const ScaleTap row = rows[static_cast<std::size_t>(py)];
        if (renderer.composes()) {
          expected = Rgb8(dac[pixels[Nearest(row) * kScreenWidth + Nearest(column)]]);
        } else if (renderer.protocol() == GraphicsProtocol::kKitty) {
          expected = *scaled.pixel_at(px, py) & 0xFFFFFFU;
          if (column.weight == 0 && row.weight == 0) {
            EXPECT_EQ(expected, Rgb8(dac[pixels[row.first * kScreenWidth + column.first]]));
          }
        } else {
          expected = SixelRgb(dac[pixels[Nearest(row) * kScreenWidth + Nearest(column)]]);
        }
      }
      if (canvas.At(x, y) != expected) {
        ++wrong;
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << canvas.At(x, y)
                      << ", not " << expected;
      }
    }
  }
}

// On a terminal that composes frames the picture is the largest whole
// multiple of 200 x 150 within that one, centred as it is.
TEST(PlacePicture, IsTheLargestFourByThreeOnCellsAboveTheBottomRowPaddedToWholeCells) {
  struct Case {
    TerminalSize size;
    int cell_width;
    int cell_height;
    ImageLimit limit;
    std::optional<PicturePlacement> expected;
    std::optional<PicturePlacement> composed;
  };
  const std::vector<Case> cases = {
      // 800 x 460 pixels above the bottom row: 450 high (18 per character row),
      // centred across; the image 23 rows of 20 = 460, black below the picture.
      // Three steps of 200 x 150: the same picture composed.
      {{80, 24},
       10,
       20,
       {},
       PicturePlacement{10, 0, 600, 450, 2, 3, 600, 460},
       PicturePlacement{10, 0, 600, 450, 2, 3, 600, 460}},
      // Wide: 667 x 500 in 75 x 28 cells of 9 x 18 (675 x 504); composed
      // 600 x 450 in 67 x 25 (603 x 450).
      {{200, 30},
       9,
       18,
       {},
       PicturePlacement{62, 0, 667, 500, 3, 3, 675, 504},
       PicturePlacement{66, 2, 600, 450, 2, 3, 603, 450}},
      // 1300 x 975; composed six steps, 1200 x 900.
      {{160, 50},
       10,
       20,
       {},
       PicturePlacement{15, 0, 1300, 975, 5, 5, 1300, 980},
       PicturePlacement{20, 2, 1200, 900, 4, 5, 1200, 900}},
      // Exactly the native size; composed one step, 200 x 150 in 25 x 10
      // cells of 8 x 16.
      {{40, 16},
       8,
       16,
       {},
       PicturePlacement{0, 0, 320, 240, 1, 2, 320, 240},
       PicturePlacement{7, 2, 200, 150, 1, 1, 200, 160}},
      // Large enough for whole 5 x 6 blocks: eight steps.
      {{170, 62},
       10,
       20,
       {},
       PicturePlacement{5, 0, 1600, 1200, 5, 6, 1600, 1200},
       PicturePlacement{5, 0, 1600, 1200, 5, 6, 1600, 1200}},
      // The same within a limit of 1000 x 1000: 100 x 50 cells, a picture of
      // 1000 x 750 in 38 rows (760), centred on the terminal's 170 x 61.
      {{170, 62},
       10,
       20,
       {1000, 1000},
       PicturePlacement{35, 11, 1000, 750, 4, 4, 1000, 760},
       PicturePlacement{35, 11, 1000, 750, 4, 4, 1000, 760}},
      // A terminal that claims to be huge gets the largest image, 2400 x 1800.
      {{30000, 30000},
       10,
       20,
       {},
       PicturePlacement{14880, 14954, 2400, 1800, 8, 9, 2400, 1800},
       PicturePlacement{14880, 14954, 2400, 1800, 8, 9, 2400, 1800}},
      // Too small for the native size, or cells past belief.
      {{39, 16}, 8, 16, {}, std::nullopt, std::nullopt},
      {{40, 15}, 8, 16, {}, std::nullopt, std::nullopt},
      {{80, 24}, 0, 0, {}, std::nullopt, std::nullopt},
      {{80, 24}, 257, 20, {}, std::nullopt, std::nullopt},
      {{200, 200}, 8, 16, {300, 1000}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlacePicture(c.size, c.cell_width, c.cell_height, c.limit), c.expected)
        << c.size.columns << "x" << c.size.rows;
    EXPECT_EQ(PlaceComposedPicture(c.size, c.cell_width, c.cell_height, c.limit), c.composed)
        << c.size.columns << "x" << c.size.rows;
  }
}

// The registers of a sixel image are the DAC's entries in whole percents of
// 63, to the nearest: worked out by hand, 21 is 33.3 %, 42 is 66.7 %, 1 is
// 1.6 %, 31 is 49.2 %, 32 is 50.8 %, 47 is 74.6 %, 62 is 98.4 %.
TEST(SixelImage, DefinesTheRegistersItUsesInWholePercents) {
  std::array<DacEntry, kDacEntries> dac{};
  dac[1] = DacEntry{0, 0, 42};
  dac[6] = DacEntry{42, 21, 0};
  dac[14] = DacEntry{63, 63, 21};
  dac[200] = DacEntry{1, 31, 32};
  dac[201] = DacEntry{16, 47, 62};
  dac[7] = DacEntry{5, 5, 5};  // not used by the image: not defined
  const std::array<std::uint8_t, 6> indices = {14, 1, 200, 6, 201, 14};
  std::string out;
  AppendSixelImage(IndexView{indices.data(), 6}, PixelRect{0, 0, 6, 1}, dac, out);
  EXPECT_NE(out.find("#1;2;0;0;67#6;2;67;33;0#14;2;100;100;33#200;2;2;49;51#201;2;25;75;98#"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("#7;"), std::string::npos);
}

// Colours of every kind beyond the few the picture names.
void LoadColoursOfEveryKind(TextPicture& picture) {
  for (int n = 16; n < kDacEntries; ++n) {
    picture.SetColour(
        static_cast<std::uint8_t>(n),
        DacEntry{static_cast<std::uint8_t>(n % 64), static_cast<std::uint8_t>(n * 7 % 64),
                 static_cast<std::uint8_t>(n * 13 % 64)});
  }
}

// A terminal's way of showing pixels.
struct Terminal {
  const char* name;
  GraphicsProtocol protocol;
  bool kitty_frames;
  bool kitty_compose;
};

class PictureRendererTest : public ::testing::TestWithParam<Terminal> {
 protected:
  static constexpr int kCellWidth = 10;
  static constexpr int kCellHeight = 20;
  static constexpr TerminalSize kSize{80, 24};

  PictureRendererTest()
      : renderer(GetParam().protocol, kCellWidth, kCellHeight, GetParam().kitty_frames,
                 GetParam().kitty_compose),
        canvas(kSize.columns, kSize.rows, kCellWidth, kCellHeight) {
    LoadColoursOfEveryKind(picture);
  }

  std::string Draw() {
    std::string out;
    EXPECT_TRUE(renderer.Render(picture.vga(), kSize, out));
    canvas.Feed(out);
    return out;
  }

  void Expect() { ExpectPicture(canvas, renderer, picture.vga(), kCellWidth, kCellHeight); }

  TextPicture picture;
  PictureRenderer renderer;
  ImageCanvas canvas;
};

TEST_P(PictureRendererTest, ShowsTheTitleThenOnlyWhatChanged) {
  picture.DrawTitle();
  const std::size_t whole = Draw().size();
  Expect();
  EXPECT_EQ(canvas.images_placed(), GetParam().protocol == GraphicsProtocol::kKitty ? 1 : 0);

  picture.Put(5, 7, 'A', 200);
  const std::size_t one = Draw().size();
  Expect();
  EXPECT_LT(one * 10, whole) << "one character sent as much as a tenth of the picture";

  EXPECT_EQ(Draw(), "") << "nothing changed, nothing sent";
}

TEST_P(PictureRendererTest, FollowsAStreamThatScrolls) {
  // Rows full of characters in many colours, scrolled once a row is full.
  int colour = 17;
  for (int n = 0; n < 24 * kCellColumns + 25; ++n) {
    const int row = std::min(n / kCellColumns, 23);
    if (n >= 24 * kCellColumns && n % kCellColumns == 0) {
      picture.ScrollUp(0, 23);
      Draw();
      Expect();
    }
    picture.Put(row, n % kCellColumns, static_cast<std::uint8_t>(33 + n % 200),
                static_cast<std::uint8_t>(colour));
    colour = colour * 37 % 251 + 1;
    if (n % 97 == 0) Draw();
  }
  Draw();
  Expect();
  // A scroll of a full screen costs no more than the whole picture does;
  // where kitty cannot compose, no more than half as much again: the rows
  // are sent again as edits, in commands of one chunk each packed on its
  // own, the whole picture as one stream.
  std::string whole;
  PictureRenderer fresh(GetParam().protocol, kCellWidth, kCellHeight, GetParam().kitty_frames,
                        GetParam().kitty_compose);
  fresh.Render(picture.vga(), kSize, whole);
  picture.ScrollUp(0, 23);
  const std::size_t scroll = Draw().size();
  Expect();
  if (GetParam().protocol == GraphicsProtocol::kKitty && !GetParam().kitty_compose) {
    EXPECT_LE(scroll * 2, whole.size() * 3);
  } else {
    EXPECT_LE(scroll, whole.size());
  }
  if (GetParam().kitty_compose) {
    EXPECT_LT(scroll * 4, whole.size()) << "the rows that moved were sent again";
  }
}

// A scroll of part of the width moves nothing across it: what it moved is
// drawn again where it is now.
TEST_P(PictureRendererTest, FollowsAScrollOfPartOfTheWidth) {
  picture.DrawTitle();
  for (int column = 0; column < kCellColumns; ++column) {
    picture.Put(20, column, static_cast<std::uint8_t>('a' + column % 26),
                static_cast<std::uint8_t>(40 + column));
  }
  Draw();
  picture.vga().ScrollUp(2, 0, 1, 3, 24, 22);
  Draw();
  Expect();
  picture.vga().ScrollUp(1, 9, 0, 0, 24, 39);
  picture.vga().ScrollUp(1, 0, 5, 30, 20, 39);
  Draw();
  Expect();
}

TEST_P(PictureRendererTest, ANewPaletteRedrawsTheColours) {
  picture.DrawTitle();
  Draw();
  picture.SetColour(TextPicture::kYellow, DacEntry{10, 20, 30});
  Draw();
  Expect();
}

TEST_P(PictureRendererTest, AResizeRedrawsAndATooSmallTerminalGetsNothing) {
  picture.DrawTitle();
  Draw();
  std::string out;
  EXPECT_FALSE(renderer.Render(picture.vga(), TerminalSize{30, 10}, out));
  EXPECT_EQ(out, "");
  ImageCanvas larger(100, 40, kCellWidth, kCellHeight);
  EXPECT_TRUE(renderer.Render(picture.vga(), TerminalSize{100, 40}, out));
  larger.Feed(out);
  EXPECT_EQ(renderer.placement().height, 750);
  ExpectPicture(larger, renderer, picture.vga(), kCellWidth, kCellHeight);

  // A larger font: larger cells, a larger picture, drawn anew.
  renderer.SetCellSize(20, 40);
  ImageCanvas zoomed(100, 40, 20, 40);
  out.clear();
  EXPECT_TRUE(renderer.Render(picture.vga(), TerminalSize{100, 40}, out));
  zoomed.Feed(out);
  // A sixel terminal that does not tell its largest image is held to 1000 x 1000.
  EXPECT_EQ(renderer.placement().height,
            GetParam().protocol == GraphicsProtocol::kSixel ? 750 : 1500);
  ExpectPicture(zoomed, renderer, picture.vga(), 20, 40);
}

// Each allocation of a new size failing in turn leaves the renderer as it
// was: the picture it showed stays placed, and once memory is there again
// it draws the larger one exactly.
TEST_P(PictureRendererTest, AFailedAllocationLeavesThePictureAsItWas) {
  picture.DrawTitle();
  Draw();
  const PicturePlacement before = renderer.placement();
  ImageCanvas larger(100, 40, kCellWidth, kCellHeight);
  for (long fail_at = 0;; ++fail_at) {
    std::string out;
    bool drawn = false;
    allocations_left = fail_at;
    try {
      drawn = renderer.Render(picture.vga(), TerminalSize{100, 40}, out);
    } catch (const std::bad_alloc&) {
      allocations_left = -1;
      // Whole still: asked to draw all of it at the old size, it does exactly.
      ImageCanvas again(kSize.columns, kSize.rows, kCellWidth, kCellHeight);
      std::string whole;
      renderer.Invalidate();
      ASSERT_TRUE(renderer.Render(picture.vga(), kSize, whole));
      again.Feed(whole);
      ASSERT_EQ(renderer.placement(), before);
      ExpectPicture(again, renderer, picture.vga(), kCellWidth, kCellHeight);
      continue;
    }
    allocations_left = -1;
    ASSERT_TRUE(drawn);
    larger.Feed(out);
    break;
  }
  EXPECT_NE(renderer.placement(), before);
  ExpectPicture(larger, renderer, picture.vga(), kCellWidth, kCellHeight);
}

TEST(SharpScaler, AFailedResizeLeavesItAsItWas) {
  TextPicture picture;
  picture.DrawTitle();
  SharpScaler scaler;
  scaler.SetSize(640, 480, 2, 3);
  scaler.Update(picture.vga().pixels(), picture.vga().dac());
  for (long fail_at = 0;; ++fail_at) {
    allocations_left = fail_at;
    try {
      scaler.SetSize(1280, 960, 4, 5);
    } catch (const std::bad_alloc&) {
      allocations_left = -1;
      ASSERT_EQ(scaler.width(), 640);
      ASSERT_EQ(scaler.height(), 480);
      ASSERT_EQ(scaler.rows().size(), 480U);
      ASSERT_EQ(scaler.column_taps().size(), 640U);
      ASSERT_EQ(scaler.row_taps().size(), 480U);
      // Still whole: it takes a change in and draws it where it should.
      picture.Put(3, 4, static_cast<std::uint8_t>('A' + fail_at % 26),
                  static_cast<std::uint8_t>(16 + fail_at % 200));
      const PixelRect area = scaler.Update(picture.vga().pixels(), picture.vga().dac());
      ASSERT_FALSE(area.empty());
      ASSERT_LE(area.x + area.width, 640);
      ASSERT_LE(area.y + area.height, 480);
      continue;
    }
    allocations_left = -1;
    break;
  }
  EXPECT_EQ(scaler.width(), 1280);
  EXPECT_FALSE(scaler.Update(picture.vga().pixels(), picture.vga().dac()).empty());
}

// A sixel terminal keeps every image that a cell still shows, and mlterm
// 3.9 no more than 512 of them: a stream of one image per character, up to
// the full screen before the first scroll, is sent again whole, as one
// image over the older ones, before it gets there, and the picture stays
// right.
TEST(SixelStream, SendsThePictureWholeBeforeMltermKeepsTooManyImages) {
  constexpr int kCellWidth = 10;
  constexpr int kCellHeight = 20;
  constexpr TerminalSize kSize{80, 24};
  TextPicture picture;
  PictureRenderer renderer(GraphicsProtocol::kSixel, kCellWidth, kCellHeight);
  ImageCanvas canvas(kSize.columns, kSize.rows, kCellWidth, kCellHeight);
  int kept = 0;
  int most_kept = 0;
  int wholes = 0;
  for (int n = 0; n < 24 * kCellColumns; ++n) {
    picture.Put(n / kCellColumns, n % kCellColumns, static_cast<std::uint8_t>(33 + n % 200),
                static_cast<std::uint8_t>(17 + n % 230));
    std::string out;
    ASSERT_TRUE(renderer.Render(picture.vga(), kSize, out));
    canvas.Feed(out);
    int images = 0;
    for (std::size_t at = out.find("\x1bP"); at != std::string::npos;
         at = out.find("\x1bP", at + 1)) {
      ++images;
    }
    if (out.find("\x1b[2J") != std::string::npos) {
      ++wholes;
      kept = images;  // the screen cleared, then the whole picture
    } else {
      kept += images;
    }
    most_kept = std::max(most_kept, kept);
  }
  EXPECT_LE(most_kept, 512);
  EXPECT_GE(wholes, 2) << "the first picture and at least one again";
  ExpectPicture(canvas, renderer, picture.vga(), kCellWidth, kCellHeight);
}

// A terminal that cannot edit a shown image gets each change as a new image
// over the picture. Konsole forgets such an image once later ones cover
// every cell it touches, so each covers whole cells from a cell's top left
// (no X= or Y= offset into the cell), and so carries all that those cells
// show.
TEST(KittyPatches, CoverWholeCells) {
  constexpr int kCellWidth = 10;
  constexpr int kCellHeight = 20;
  constexpr TerminalSize kSize{80, 24};
  TextPicture picture;
  PictureRenderer renderer(GraphicsProtocol::kKitty, kCellWidth, kCellHeight, false, false);
  ImageCanvas canvas(kSize.columns, kSize.rows, kCellWidth, kCellHeight);
  std::string out;
  ASSERT_TRUE(renderer.Render(picture.vga(), kSize, out));
  canvas.Feed(out);
  int patches = 0;
  // Characters in a row and a column, so that their edges fall at many
  // places within cells.
  for (int n = 1; n < 8; ++n) {
    picture.Put(n, 3 + n, static_cast<std::uint8_t>('A' + n), static_cast<std::uint8_t>(9 + n));
    out.clear();
    ASSERT_TRUE(renderer.Render(picture.vga(), kSize, out));
    canvas.Feed(out);
    for (std::size_t at = out.find("\x1b_Ga=T,"); at != std::string::npos;
         at = out.find("\x1b_Ga=T,", at + 1)) {
      const std::string keys = out.substr(at + 3, out.find(';', at) - at - 3);
      SCOPED_TRACE(keys);
      ++patches;
      EXPECT_EQ(keys.find(",X="), std::string::npos);
      EXPECT_EQ(keys.find(",Y="), std::string::npos);
      const std::size_t s = keys.find(",s=");
      const std::size_t v = keys.find(",v=");
      ASSERT_NE(s, std::string::npos);
      ASSERT_NE(v, std::string::npos);
      EXPECT_EQ(std::stoi(keys.substr(s + 3)) % kCellWidth, 0);
      EXPECT_EQ(std::stoi(keys.substr(v + 3)) % kCellHeight, 0);
    }
  }
  EXPECT_GE(patches, 7);
  ExpectPicture(canvas, renderer, picture.vga(), kCellWidth, kCellHeight);
}

// The composed picture on kitty: the kitty commands in `out`, and whether
// any carries pixels.
int Compositions(const std::string& out) {
  int count = 0;
  for (std::size_t at = out.find("\x1b_Ga=c,"); at != std::string::npos;
       at = out.find("\x1b_Ga=c,", at + 1)) {
    ++count;
  }
  return count;
}

bool CarriesPixels(const std::string& out) { return out.find(';') != std::string::npos; }

class ComposedKitty : public ::testing::Test {
 protected:
  static constexpr int kCellWidth = 10;
  static constexpr int kCellHeight = 20;
  static constexpr TerminalSize kSize{80, 24};

  ComposedKitty()
      : renderer(GraphicsProtocol::kKitty, kCellWidth, kCellHeight, true, true),
        canvas(kSize.columns, kSize.rows, kCellWidth, kCellHeight) {
    LoadColoursOfEveryKind(picture);
  }

  std::string Draw() {
    std::string out;
    EXPECT_TRUE(renderer.Render(picture.vga(), kSize, out));
    canvas.Feed(out);
    ExpectPicture(canvas, renderer, picture.vga(), kCellWidth, kCellHeight);
    return out;
  }

  // The stream's full screen: rows 0 to 23 of characters in many colours.
  void FillRows() {
    for (int n = 0; n < 24 * kCellColumns; ++n) {
      picture.Put(n / kCellColumns, n % kCellColumns, static_cast<std::uint8_t>(n * 7 % 256),
                  static_cast<std::uint8_t>(1 + n * 37 % 255));
    }
  }

  TextPicture picture;
  PictureRenderer renderer;
  ImageCanvas canvas;
};

// A character is two compositions of what the terminal holds, a blank one
// (colour 0 alone) one; a scroll of rows 1 to 24 moves them through the
// scratch frame and fills the new row from the band of colour 0: no pixels
// are sent for either.
TEST_F(ComposedKitty, ACharacterAndAScrollAreCompositionsAlone) {
  picture.DrawTitle();
  EXPECT_TRUE(CarriesPixels(Draw()));
  ASSERT_TRUE(renderer.composes());
  EXPECT_EQ(renderer.placement().width % 200, 0);

  struct Step {
    const char* name;
    int row;
    int column;
    std::uint8_t code;
    std::uint8_t colour;
    int compositions;
  };
  const std::vector<Step> steps = {
      {"a letter", 5, 7, 'A', 200, 2},
      {"over it another", 5, 7, 'g', 14, 2},
      {"a graphic glyph", 0, 39, 0xDB, 3, 2},
      {"a space", 5, 7, ' ', 14, 1},
      {"a letter in colour 0 over the glyph", 0, 39, 'x', 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    picture.Put(step.row, step.column, step.code, step.colour);
    const std::string out = Draw();
    EXPECT_FALSE(CarriesPixels(out)) << out;
    EXPECT_EQ(Compositions(out), step.compositions) << out;
  }
  EXPECT_EQ(Draw(), "") << "nothing changed, nothing sent";
  FillRows();
  Draw();
  picture.ScrollUp(0, 23);
  const std::string scroll = Draw();
  EXPECT_FALSE(CarriesPixels(scroll)) << scroll;
  EXPECT_EQ(Compositions(scroll), 3) << scroll;
  // Writing the same cell again with the same pixels sends nothing.
  picture.Put(2, 2, picture.code(2, 2), picture.colour(2, 2));
  EXPECT_EQ(Draw(), "");
}

// Scrolls between two pictures are followed one after the other, of several
// lines, filling in another colour, and of part of the width; more than the
// adapter keeps send all of it again.
TEST_F(ComposedKitty, FollowsBurstsOfScrolls) {
  picture.DrawTitle();
  Draw();
  FillRows();
  Draw();
  for (int n = 0; n < 3; ++n) {
    picture.ScrollUp(0, 23);
    picture.Put(23, n, 'a', static_cast<std::uint8_t>(30 + n));
  }
  std::string out = Draw();
  EXPECT_FALSE(CarriesPixels(out));
  EXPECT_EQ(Compositions(out), 3 * 3 + 3 * 2);
  // Twenty lines, more than the band's rows at once.
  picture.vga().ScrollUp(20, 0, 0, 0, 24, 39);
  EXPECT_FALSE(CarriesPixels(Draw()));
  FillRows();
  Draw();
  // The rows that come in are colour 9: each cell the full block in 9.
  picture.vga().ScrollUp(2, 9, 3, 0, 20, 39);
  EXPECT_FALSE(CarriesPixels(Draw()));
  // Part of the width, then the whole window blanked.
  picture.vga().ScrollUp(1, 0, 1, 3, 24, 22);
  picture.vga().ScrollUp(0, 0, 0, 0, 24, 39);
  Draw();
  FillRows();
  Draw();
  for (int n = 0; n < Vga::kScrollsKept + 1; ++n) picture.ScrollUp(0, 23);
  EXPECT_TRUE(CarriesPixels(Draw())) << "more scrolls than kept: all of it again";
}

// A new palette, colour 0's too, sends the picture and the sheet again, and
// the characters after compose in the new colours.
TEST_F(ComposedKitty, ANewPaletteSendsTheSheetAgain) {
  picture.DrawTitle();
  Draw();
  picture.SetColour(0, DacEntry{10, 5, 30});
  picture.SetColour(TextPicture::kYellow, DacEntry{40, 20, 0});
  EXPECT_TRUE(CarriesPixels(Draw()));
  picture.Put(10, 10, 'Q', TextPicture::kYellow);
  picture.Put(10, 11, ' ', TextPicture::kYellow);
  const std::string out = Draw();
  EXPECT_FALSE(CarriesPixels(out));
  FillRows();
  Draw();
  picture.ScrollUp(0, 23);
  EXPECT_FALSE(CarriesPixels(Draw()));
}

// At every size a cell of the picture is sampled alike, so each size
// composes exactly: the largest images and the least.
TEST_F(ComposedKitty, ComposesExactlyAtEverySize) {
  struct Size {
    TerminalSize size;
    int cell_width;
    int cell_height;
  };
  const std::vector<Size> sizes = {{{40, 16}, 8, 16},   {{80, 24}, 10, 20},  {{200, 30}, 9, 18},
                                   {{100, 48}, 11, 22}, {{174, 49}, 11, 22}, {{240, 90}, 10, 20}};
  picture.DrawTitle();
  FillRows();
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.size.columns) + "x" + std::to_string(s.size.rows));
    PictureRenderer sized(GraphicsProtocol::kKitty, s.cell_width, s.cell_height, true, true);
    ImageCanvas shown(s.size.columns, s.size.rows, s.cell_width, s.cell_height);
    std::string out;
    ASSERT_TRUE(sized.Render(picture.vga(), s.size, out));
    shown.Feed(out);
    for (int n = 0; n < 45; ++n) {
      if (n % 40 == 0) picture.ScrollUp(0, 23);
      picture.Put(23, n % 40, static_cast<std::uint8_t>(n * 11), static_cast<std::uint8_t>(n + 1));
      out.clear();
      ASSERT_TRUE(sized.Render(picture.vga(), s.size, out));
      ASSERT_FALSE(CarriesPixels(out));
      shown.Feed(out);
    }
    ExpectPicture(shown, sized, picture.vga(), s.cell_width, s.cell_height);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PictureRendererTest,
    ::testing::Values(Terminal{"Kitty", GraphicsProtocol::kKitty, true, true},
                      Terminal{"KittyWithoutCompose", GraphicsProtocol::kKitty, true, false},
                      Terminal{"KittyWithoutFrames", GraphicsProtocol::kKitty, false, false},
                      Terminal{"Sixel", GraphicsProtocol::kSixel, false, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace velmox::platform
