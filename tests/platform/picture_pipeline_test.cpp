#include "platform/picture_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/sharp_scaler.h"

namespace velmox::platform {
namespace {

// A display's copy of the picture, kept only from what the pipeline tells:
// it moves its rows as a move says (in full, by the runs of copies, and in
// brief, by the one band, each on a copy of its own) and takes the pixels
// of each rectangle drawn anew from the picture as it is at that step.
template <typename Pixel>
class Replay final : public PictureChanges {
 public:
  explicit Replay(const PicturePipeline& picture) : picture_(picture) {}

  void Everything() override {
    ++everything;
    width_ = picture_.width();
    height_ = picture_.height();
    full_.assign(static_cast<std::size_t>(width_) * height_, Pixel{});
    Take(full_, PixelRect{0, 0, width_, height_});
    brief_ = full_;
  }
  void Moved(const ScaledScroll& moved) override {
    ++moves;
    for (const ScaledCopy& copy : moved.copies) {
      ASSERT_GT(copy.distance, 0);
      for (int y = copy.y; y < copy.y + copy.height; ++y) CopyRow(full_, y + copy.distance, y);
    }
    for (const PixelRect& area : moved.fresh) Take(full_, area);
    for (int y = moved.y; y < moved.y + moved.height; ++y) {
      CopyRow(brief_, y + moved.distance, y);
    }
    for (const PixelRect& area : moved.redrawn) Take(brief_, area);
    // The picture is as after the move: both copies show it already.
    ASSERT_TRUE(full_ == Now()) << "the runs of copies and the fresh rows";
    ASSERT_TRUE(brief_ == Now()) << "the band and the areas around it";
  }
  void Redrawn(PixelRect area) override {
    ++redrawn;
    ASSERT_FALSE(area.empty());
    ASSERT_GE(area.x, 0);
    ASSERT_GE(area.y, 0);
    ASSERT_LE(area.x + area.width, width_);
    ASSERT_LE(area.y + area.height, height_);
    Take(full_, area);
    Take(brief_, area);
  }

  const std::vector<Pixel>& shown() const { return full_; }
  int everything = 0;
  int moves = 0;
  int redrawn = 0;

 private:
  // The pipeline's pixel at x, y.
  Pixel At(int x, int y) const {
    if constexpr (sizeof(Pixel) == 1) {
      return picture_.index_row(y)[x];
    } else {
      return *picture_.pixel_at(x, y);
    }
  }
  std::vector<Pixel> Now() const {
    std::vector<Pixel> now(full_.size());
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) now[Index(x, y)] = At(x, y);
    }
    return now;
  }
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }
  void Take(std::vector<Pixel>& to, PixelRect area) const {
    for (int y = area.y; y < area.y + area.height; ++y) {
      for (int x = area.x; x < area.x + area.width; ++x) to[Index(x, y)] = At(x, y);
    }
  }
  void CopyRow(std::vector<Pixel>& picture, int from, int to) const {
    ASSERT_GE(from, 0);
    ASSERT_LT(from, height_);
    std::copy_n(picture.begin() + static_cast<std::ptrdiff_t>(Index(0, from)), width_,
                picture.begin() + static_cast<std::ptrdiff_t>(Index(0, to)));
  }

  const PicturePipeline& picture_;
  int width_ = 0;
  int height_ = 0;
  std::vector<Pixel> full_;
  std::vector<Pixel> brief_;
};

// The picture of the framebuffer worked out from nothing: the sharp scale
// at the layout's size, or the index of the framebuffer pixel nearest to
// each output pixel's centre.
std::vector<std::uint32_t> FreshColours(const Vga& vga, const PictureLayout& layout) {
  SharpScaler scaler;
  scaler.SetSize(layout.width, layout.height, layout.prescale_x, layout.prescale_y);
  scaler.Update(vga.pixels(), vga.dac());
  std::vector<std::uint32_t> pixels;
  for (const std::uint32_t* row : scaler.rows())
    pixels.insert(pixels.end(), row, row + layout.width);
  return pixels;
}

int Nearest(const ScaleTap& tap) { return tap.weight < kFullBlend / 2 ? tap.first : tap.second; }

std::vector<std::uint8_t> FreshIndices(const Vga& vga, const PictureLayout& layout) {
  const std::vector<ScaleTap> columns = ScaleTaps(kScreenWidth, layout.prescale_x, layout.width);
  const std::vector<ScaleTap> rows = ScaleTaps(kScreenHeight, layout.prescale_y, layout.height);
  std::vector<std::uint8_t> pixels;
  for (const ScaleTap& row : rows) {
    for (const ScaleTap& column : columns) {
      pixels.push_back(vga.pixels()[(static_cast<std::size_t>(Nearest(row)) * kScreenWidth) +
                                    static_cast<std::size_t>(Nearest(column))]);
    }
  }
  return pixels;
}

struct Kind {
  const char* name;
  PicturePixels pixels;
  ScrollFollowing following;
};

// What the test did to the adapter since the display last took the picture.
struct Since {
  bool new_size = true;
  bool invalidated = false;
  bool dac_loaded = false;
  int scrolls = 0;             // that moved rows
  int full_width_scrolls = 0;  // of those
};

class Steps {
 public:
  explicit Steps(unsigned seed) : random_(seed) {
    vga_.SetMode(kGraphicsMode320x200);
    LoadDac(0, kDacEntries);
  }

  const Vga& vga() const { return vga_; }
  Since& since() { return since_; }

  // A few changes of the adapter, or of the room.
  void Change(PicturePipeline& picture) {
    const int changes = Pick(1, 6);
    for (int n = 0; n < changes; ++n) ChangeOnce(picture);
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  void LoadDac(int first, int count) {
    std::vector<DacEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
      entries.push_back(DacEntry{static_cast<std::uint8_t>(Pick(0, 63)),
                                 static_cast<std::uint8_t>(Pick(0, 63)),
                                 static_cast<std::uint8_t>(Pick(0, 63))});
    }
    vga_.LoadDac(static_cast<std::uint8_t>(first), entries);
    since_.dac_loaded = true;
  }

  void Scroll(int top, int left, int bottom, int right) {
    const int height = bottom - top + 1;
    const int lines = Pick(0, std::min(height, 4));
    vga_.ScrollUp(static_cast<std::uint8_t>(lines), static_cast<std::uint8_t>(Pick(0, 255)),
                  static_cast<std::uint8_t>(top), static_cast<std::uint8_t>(left),
                  static_cast<std::uint8_t>(bottom), static_cast<std::uint8_t>(right));
    if (!vga_.is_graphics() || lines == 0 || lines >= height) return;
    ++since_.scrolls;
    if (left == 0 && right == kCellColumns - 1) ++since_.full_width_scrolls;
  }

  void ChangeOnce(PicturePipeline& picture) {
    const int what = Pick(0, 99);
    if (what < 45) {
      vga_.SetCursor(0, CursorPosition{static_cast<std::uint8_t>(Pick(0, kCellRows - 1)),
                                       static_cast<std::uint8_t>(Pick(0, kCellColumns - 1))});
      vga_.WriteCharAttr(static_cast<std::uint8_t>(Pick(0, 255)),
                         static_cast<std::uint8_t>(Pick(0, 255)), 0,
                         static_cast<std::uint16_t>(Pick(1, 12)));
    } else if (what < 60) {
      // Across the whole width, as the demo's stream scrolls.
      const int top = Pick(0, kCellRows - 2);
      Scroll(top, 0, Pick(top + 1, kCellRows - 1), kCellColumns - 1);
    } else if (what < 75) {
      // A narrower window: what it moves is drawn anew.
      const int top = Pick(0, kCellRows - 2);
      const int left = Pick(0, kCellColumns - 2);
      const int right = left == 0 ? Pick(1, kCellColumns - 2) : Pick(left, kCellColumns - 1);
      Scroll(top, left, Pick(top + 1, kCellRows - 1), right);
    } else if (what < 80) {
      // A burst that the adapter does not keep all of.
      for (int n = Pick(6, 10); n > 0; --n) Scroll(1, 0, kCellRows - 1, kCellColumns - 1);
    } else if (what < 86) {
      const int first = Pick(0, kDacEntries - 1);
      LoadDac(first, Pick(1, kDacEntries - first));
    } else if (what < 90) {
      // A new mode: cleared, or kept (bit 7); text for a while.
      const std::array<std::uint8_t, 3> modes = {kGraphicsMode320x200, 0x93, kTextMode80x25};
      vga_.SetMode(modes[static_cast<std::size_t>(Pick(0, 2))]);
      if (!vga_.is_graphics() && Pick(0, 1) == 0) vga_.SetMode(kGraphicsMode320x200 | 0x80);
    } else if (what < 97) {
      const PictureLayout before = picture.layout();
      picture.SetRoom(PictureRoom{.width = Pick(1, 800),
                                  .height = Pick(1, 640),
                                  .cell_width = Pick(1, 12),
                                  .cell_height = Pick(1, 24),
                                  .whole_character_rows = Pick(0, 1) == 1,
                                  .rows_on_cells = Pick(0, 1) == 1});
      const PictureLayout& after = picture.layout();
      if (after.width != before.width || after.height != before.height) since_.new_size = true;
    } else {
      picture.Invalidate();
      since_.invalidated = true;
    }
  }

  std::mt19937 random_;
  Vga vga_;
  Since since_;
};

// Random writes, scrolls (across the whole width and narrower), palette
// loads, mode sets and rooms: after each step the picture is a fresh scale
// of the framebuffer, pixel for pixel, and what the pipeline told, replayed
// on the picture the display had, gives it. It tells everything only when
// it must, and moves rows only for scrolls across the whole width; indices
// only where the height is a whole number of rows for each of the 25
// character rows.
template <typename Pixel>
void RunSteps(const Kind& kind, unsigned seed) {
  PicturePipeline picture(kind.pixels, kind.following);
  Steps steps(seed);
  // 475 high: 19 rows a character row.
  picture.SetRoom(PictureRoom{.width = 640, .height = 480, .whole_character_rows = true});
  Replay<Pixel> replay(picture);
  for (int step = 0; step < 150; ++step) {
    SCOPED_TRACE(std::string(kind.name) + ", seed " + std::to_string(seed) + ", step " +
                 std::to_string(step));
    if (step > 0) steps.Change(picture);
    const Since& since = steps.since();
    const bool restart = since.new_size || since.invalidated || since.scrolls > kScrollsKept ||
                         (kind.following == ScrollFollowing::kRestart && since.scrolls > 0) ||
                         (kind.pixels == PicturePixels::kIndices && since.dac_loaded);
    const int everything = replay.everything;
    const int moves = replay.moves;
    picture.Take(steps.vga(), replay);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(replay.everything - everything, restart ? 1 : 0);
    const bool moving = kind.following == ScrollFollowing::kMove &&
                        (kind.pixels == PicturePixels::kColours || picture.height() % 25 == 0);
    ASSERT_EQ(replay.moves - moves, restart || !moving ? 0 : since.full_width_scrolls);
    ASSERT_TRUE(picture.Current(steps.vga()));
    std::vector<Pixel> fresh;
    if constexpr (sizeof(Pixel) == 1) {
      fresh = FreshIndices(steps.vga(), picture.layout());
    } else {
      fresh = FreshColours(steps.vga(), picture.layout());
    }
    const std::vector<Pixel>& shown = replay.shown();
    ASSERT_EQ(shown.size(), fresh.size());
    const auto wrong = std::mismatch(shown.begin(), shown.end(), fresh.begin());
    ASSERT_TRUE(wrong.first == shown.end())
        << "pixel " << (wrong.first - shown.begin()) % picture.width() << ","
        << (wrong.first - shown.begin()) / picture.width() << " of " << picture.width() << " x "
        << picture.height() << " differs";
    steps.since() = Since{.new_size = false};
  }
  // The sequence did what it is for.
  EXPECT_GT(replay.redrawn, 20);
  // Indices move in fewer of the rooms.
  if (kind.following == ScrollFollowing::kMove) {
    EXPECT_GT(replay.moves, kind.pixels == PicturePixels::kColours ? 20 : 10);
  }
}

TEST(PicturePipeline, KeepsAFreshScaleAndTellsWhatReplaysOnTheShownPicture) {
  const std::vector<Kind> kinds = {
      {"colours that move", PicturePixels::kColours, ScrollFollowing::kMove},
      {"colours redrawn", PicturePixels::kColours, ScrollFollowing::kRedraw},
      {"colours restarted", PicturePixels::kColours, ScrollFollowing::kRestart},
      {"indices", PicturePixels::kIndices, ScrollFollowing::kRedraw},
      {"indices that move", PicturePixels::kIndices, ScrollFollowing::kMove},
  };
  for (const Kind& kind : kinds) {
    for (const unsigned seed : {1U, 2U, 3U}) {
      if (kind.pixels == PicturePixels::kColours) {
        RunSteps<std::uint32_t>(kind, seed);
      } else {
        RunSteps<std::uint8_t>(kind, seed);
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// What a display that sends one rectangle a frame gathers: all of it, the
// one area drawn anew, or the rectangle that bounds several; moves leave it
// as it was.
TEST(PicturePipeline, DrawnAreaGathersAllOfItOrTheBoundsOfWhatWasDrawn) {
  struct Case {
    const char* name;
    bool whole_from_the_start;
    bool everything;
    std::vector<PixelRect> redrawn;
    PixelRect expected;  // of a picture of 640 x 480
  };
  const std::vector<Case> cases = {
      {"nothing told", false, false, {}, PixelRect{}},
      {"one area", false, false, {{10, 20, 30, 40}}, PixelRect{10, 20, 30, 40}},
      {"two areas", false, false, {{10, 20, 30, 40}, {100, 5, 10, 10}}, PixelRect{10, 5, 100, 55}},
      {"an empty area adds nothing",
       false,
       false,
       {{0, 0, 0, 9}, {4, 4, 2, 2}},
       PixelRect{4, 4, 2, 2}},
      {"everything", false, true, {{1, 2, 3, 4}}, PixelRect{0, 0, 640, 480}},
      {"whole from the start", true, false, {}, PixelRect{0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawnArea area(c.whole_from_the_start);
    if (c.everything) area.Everything();
    ScaledScroll moved;
    moved.height = 8;
    moved.distance = 8;
    area.Moved(moved);
    for (const PixelRect& rect : c.redrawn) area.Redrawn(rect);
    EXPECT_EQ(area.whole(), c.whole_from_the_start || c.everything);
    EXPECT_EQ(area.ToSend(640, 480), c.expected);
  }
}

// A pipeline that has not taken the adapter tells everything; one that has
// tells nothing until the adapter changes, and a second adapter is new.
TEST(PicturePipeline, IsCurrentOnlyForTheAdapterAndVersionItTook) {
  Vga vga;
  vga.SetMode(kGraphicsMode320x200);
  PicturePipeline picture(PicturePixels::kColours, ScrollFollowing::kMove);
  picture.SetRoom(PictureRoom{.width = 400, .height = 300});
  EXPECT_EQ(picture.layout(), LayoutPicture(400, 300));
  EXPECT_FALSE(picture.Current(vga));
  Replay<std::uint32_t> replay(picture);
  picture.Take(vga, replay);
  EXPECT_EQ(replay.everything, 1);
  EXPECT_TRUE(picture.Current(vga));
  picture.Take(vga, replay);
  EXPECT_EQ(replay.everything, 1);
  EXPECT_EQ(replay.redrawn, 0) << "nothing changed";
  vga.SetCursor(0, CursorPosition{3, 4});
  vga.WriteCharAttr('A', 15, 0, 1);
  EXPECT_FALSE(picture.Current(vga));
  picture.Take(vga, replay);
  EXPECT_EQ(replay.redrawn, 1);
  Vga other;
  other.SetMode(kGraphicsMode320x200);
  EXPECT_FALSE(picture.Current(other));
  picture.Take(other, replay);
  EXPECT_EQ(replay.everything, 2);
  // The same size in another room keeps the picture.
  picture.SetRoom(PictureRoom{.width = 500, .height = 300});
  EXPECT_TRUE(picture.Current(other));
}

// Whatever the display throws while it is told leaves the pipeline to tell
// everything next.
TEST(PicturePipeline, AfterAThrowingDisplayItTellsEverything) {
  struct Throwing final : PictureChanges {
    void Everything() override { throw std::runtime_error("full"); }
    void Moved(const ScaledScroll& /*moved*/) override {}
    void Redrawn(PixelRect /*area*/) override {}
  };
  Vga vga;
  vga.SetMode(kGraphicsMode320x200);
  PicturePipeline picture(PicturePixels::kIndices, ScrollFollowing::kRedraw);
  picture.SetRoom(PictureRoom{.width = 320, .height = 240});
  Throwing throwing;
  EXPECT_THROW(picture.Take(vga, throwing), std::runtime_error);
  EXPECT_FALSE(picture.Current(vga));
  Replay<std::uint8_t> replay(picture);
  picture.Take(vga, replay);
  EXPECT_EQ(replay.everything, 1);
}

}  // namespace
}  // namespace velmox::platform
