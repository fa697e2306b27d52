/*
 * Draws into a Vga, hands the screen to a GifRecording at chosen times, then reads the file back
 * with giflib and compares rectangles, delays and colours. A recording is opened first, then given
 * the screen through Shown, and may end with Stopped. The times are arguments, so a 700 s wait is
 * tested without sleeping. Decode drops the leading black pixel, so frames[0] in the tests is the
 * first whole screen. The fixture gives each test its own temporary folder.
 */
#include "platform/capture/gif_recording.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace velmox::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Well away from the clock's zero, so delays counted from the epoch instead of from the first
// Shown would come out wrong.
const Host::Clock::time_point kStart = Host::Clock::time_point{} + seconds(1000);

// The DAC entries the tests draw with, and their 8-bit colours (each 6-bit
// component c as c << 2 | c >> 4).
constexpr std::array<DacEntry, 10> kTestDac = {
    {{0, 0, 0}, {}, {}, {}, {42, 0, 0}, {42, 0, 42}, {}, {42, 42, 42}, {}, {21, 21, 63}}};
constexpr PaletteColour kBlack{0, 0, 0};
// 42 becomes 168 | 2 = 170; likewise 21 becomes 84 | 1 = 85 and 63 becomes 252 | 3 = 255.
constexpr PaletteColour kRed{170, 0, 0};
constexpr PaletteColour kMagenta{170, 0, 170};
constexpr PaletteColour kLightBlue{85, 85, 255};

std::vector<PaletteColour> Colours(std::size_t count, PaletteColour colour) {
  return std::vector<PaletteColour>(count, colour);
}

// One frame as giflib's decoder reads it back.
struct Frame {
  PixelRect rect;
  // Hundredths of a second; stays 0 if the frame has no graphics control block.
  int delay = 0;
  // False when the frame is drawn through the table shared by the whole file.
  bool own_colours = false;
  std::vector<std::uint8_t> indices;
  std::vector<PaletteColour> colours;  // of its own, if any
  std::vector<PaletteColour> shown;    // each pixel's colour, through its table
};

// Returns the frames after the leading pixel. A file that cannot be opened or read fails the test
// and gives an empty list; a file holding just that pixel gives an empty list with no failure.
// `width` is written only when the read succeeds.
std::vector<Frame> Decode(const std::string& path, int* width = nullptr) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) {
    ADD_FAILURE() << "cannot open: " << GifErrorString(error);
    return {};
  }
  std::vector<Frame> frames;
  if (DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "cannot read: " << GifErrorString(gif->Error);
  } else {
    if (width != nullptr) *width = gif->SWidth;
    // The first frame is the black pixel from before the picture.
    EXPECT_EQ(gif->ImageCount >= 1 && gif->SavedImages[0].ImageDesc.Width == 1 &&
                  gif->SavedImages[0].RasterBits[0] == 0,
              true);
    // Starts at 1 to pass over the leading pixel, so the GIF's image i becomes frames[i - 1].
    for (int i = 1; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      Frame frame;
      frame.rect = {image.ImageDesc.Left, image.ImageDesc.Top, image.ImageDesc.Width,
                    image.ImageDesc.Height};
      GraphicsControlBlock control{};
      if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) frame.delay = control.DelayTime;
      // The raster holds one byte a pixel, row after row without padding, so width x height bytes
      // are the whole image.
      frame.indices.assign(image.RasterBits,
                           image.RasterBits + static_cast<std::size_t>(frame.rect.width) *
                                                  static_cast<std::size_t>(frame.rect.height));
      const ColorMapObject* map = image.ImageDesc.ColorMap;
      if (map != nullptr) {
        frame.own_colours = true;
        for (int c = 0; c < map->ColorCount; ++c) {
          frame.colours.push_back({map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
        }
      } else {
        // A frame without a table of its own falls back to the file's.
        map = gif->SColorMap;
      }
      for (const std::uint8_t index : frame.indices) {
        EXPECT_LT(index, map->ColorCount);
        const GifColorType& colour = map->Colors[index];
        frame.shown.push_back({colour.Red, colour.Green, colour.Blue});
      }
      frames.push_back(frame);
    }
  }
  // Frees the images and colour tables, which is why the loop copies what it needs into Frame
  // first.
  DGifCloseFile(gif, &error);
  return frames;
}

class GifRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = (std::filesystem::temp_directory_path() / "velmox-gif-XXXXXX").string();
    // mkdtemp writes the final name over the X's in folder_ itself, so path_ can be built only
    // after it.
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
    path_ = folder_ + "/run.gif";
    vga_.SetMode(kGraphicsMode320x200);
    vga_.LoadDac(0, kTestDac);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Fills the 8 x 8 cell at `row`, `column` with `colour`.
  void FillCell(int row, int column, std::uint8_t colour) {
    const auto r = static_cast<std::uint8_t>(row);
    const auto c = static_cast<std::uint8_t>(column);
    // The same cell is given as both corners, so just its 8 x 8 pixels take the colour.
    vga_.ScrollUp(0, colour, r, c, r, c);
  }

  std::string folder_;
  std::string path_;
  Vga vga_;
};

TEST_F(GifRecordingTest, EachChangeIsAFrameOfItsRectangleAtItsOwnTime) {
  GifRecording recording(PictureSize::kFramebuffer, vga_.dac());
  ASSERT_EQ(recording.Open(path_), "");
  EXPECT_TRUE(Decode(path_).empty());  // a GIF with no frame yet
  EXPECT_EQ(recording.Shown(vga_, kStart), "");
  // Nothing has changed since kStart, so this look must add no frame.
  EXPECT_EQ(recording.Shown(vga_, kStart + milliseconds(50)), "");
  FillCell(0, 0, 4);
  EXPECT_EQ(recording.Shown(vga_, kStart + milliseconds(250)), "");
  // Readable between frames; the last one's time on screen is brought up to
  // date once a second while nothing changes.
  EXPECT_EQ(recording.Shown(vga_, kStart + milliseconds(1200)), "");
  auto frames = Decode(path_);
  ASSERT_EQ(frames.size(), 2U);
  // Only 950 ms have passed since the red cell appeared at 250 ms, so its delay in the file is not
  // yet updated. At 1255 ms it has been 1005 ms, and the delay becomes 125 - 25 = 100.
  EXPECT_EQ(frames[1].delay, 0);
  EXPECT_EQ(recording.Shown(vga_, kStart + milliseconds(1255)), "");
  frames = Decode(path_);
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[1].delay, 100);
  FillCell(1, 2, 5);
  EXPECT_EQ(recording.Shown(vga_, kStart + milliseconds(1372)), "");
  recording.Stopped(kStart + milliseconds(2000));

  int width = 0;
  frames = Decode(path_, &width);
  EXPECT_EQ(width, 320);
  ASSERT_EQ(frames.size(), 3U);
  EXPECT_EQ(frames[0].rect, (PixelRect{0, 0, 320, 200}));
  EXPECT_EQ(frames[1].rect, (PixelRect{0, 0, 8, 8}));
  // Column 2 and row 1 at 8 pixels a cell give x 16 and y 8.
  EXPECT_EQ(frames[2].rect, (PixelRect{16, 8, 8, 8}));
  EXPECT_EQ(frames[0].shown, Colours(std::size_t{320} * 200, kBlack));
  EXPECT_EQ(frames[1].shown, Colours(64, kRed));
  EXPECT_EQ(frames[2].shown, Colours(64, kMagenta));
  // Hundredths from the first frame: 0, 25, 137, and the end at 200.
  EXPECT_EQ(frames[0].delay, 25);
  EXPECT_EQ(frames[1].delay, 112);
  // This is 200 - 137. Cutting the 628 ms between the last two times to hundredths would give 62;
  // working from totals keeps the delays adding up to 200, with no drift over a long recording.
  EXPECT_EQ(frames[2].delay, 63);
  // The whole screen in the file's colours, each cell in a table of its own two.
  EXPECT_FALSE(frames[0].own_colours);
  // One colour fills the cell, but a GIF colour table has at least two entries, so the colour
  // stands in both.
  EXPECT_EQ(frames[1].colours, Colours(2, kRed));
  EXPECT_EQ(frames[2].colours, Colours(2, kMagenta));
}

TEST_F(GifRecordingTest, FourByThreeFramesAreWholeBlocks) {
  GifRecording recording(PictureSize::kFourByThree, vga_.dac());
  ASSERT_EQ(recording.Open(path_), "");
  recording.Shown(vga_, kStart);
  FillCell(2, 3, 9);
  recording.Shown(vga_, kStart + milliseconds(100));
  int width = 0;
  // Stopped has not been called: the file must be complete while the recording is still open.
  const auto frames = Decode(path_, &width);
  EXPECT_EQ(width, 1600);
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].rect, (PixelRect{0, 0, 1600, 1200}));
  // Column 3 x 8 x 5 = 120 and row 2 x 8 x 6 = 96; the cell itself is 8 x 5 = 40 wide and 8 x 6 =
  // 48 high.
  EXPECT_EQ(frames[1].rect, (PixelRect{120, 96, 40, 48}));
  EXPECT_EQ(frames[1].shown, Colours(std::size_t{40} * 48, kLightBlue));
}

// The colours of framebuffer rectangle `rect` at `block` x `block_height`
// picture pixels a framebuffer pixel, through kTestDac.
std::vector<PaletteColour> ShownOf(const Vga& vga, PixelRect rect, int block_width,
                                   int block_height) {
  std::vector<PaletteColour> shown;
  // Walks picture pixels and divides back to the framebuffer pixel under each: at 5 x 6, picture x
  // 40 to 44 all read framebuffer x 8. This works out the scaling separately from the recorder.
  for (int y = rect.y * block_height; y < (rect.y + rect.height) * block_height; ++y) {
    for (int x = rect.x * block_width; x < (rect.x + rect.width) * block_width; ++x) {
      const std::uint8_t index =
          vga.pixels()[(static_cast<std::size_t>(y / block_height) * kScreenWidth) +
                       static_cast<std::size_t>(x / block_width)];
      const std::array<PaletteColour, 10> colours = {kBlack,   kBlack, kBlack, kBlack, kRed,
                                                     kMagenta, kBlack, kBlack, kBlack, kLightBlue};
      // at() throws for an index above 9, so a colour outside the table cannot pass unnoticed.
      shown.push_back(colours.at(index));
    }
  }
  return shown;
}

TEST_F(GifRecordingTest, EachGlyphIsItsCellInItsTwoColoursAtBothSizes) {
  struct Glyph {
    std::uint8_t row, column, code, colour;
  };
  // 'A' twice in two colours, 'B' beside it, 'B' over the first 'A', and
  // 'A' again: the shapes come back, in other colours and places.
  const std::array<Glyph, 5> glyphs = {
      {{0, 0, 'A', 9}, {3, 5, 'A', 4}, {3, 6, 'B', 9}, {0, 0, 'B', 5}, {4, 0, 'A', 9}}};
  struct Size {
    PictureSize size;
    int block_width, block_height;
  };
  for (const Size& size :
       {Size{PictureSize::kFramebuffer, 1, 1}, Size{PictureSize::kFourByThree, 5, 6}}) {
    SCOPED_TRACE(size.block_width);
    // A fresh screen for each size; glyphs left from the first size would otherwise change the
    // first whole frame and hide repeated drawings.
    Vga vga;
    vga.SetMode(kGraphicsMode320x200);
    vga.LoadDac(0, kTestDac);
    GifRecording recording(size.size, vga.dac());
    ASSERT_EQ(recording.Open(path_), "");
    recording.Shown(vga, kStart);
    std::vector<std::vector<PaletteColour>> expected;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const Glyph& glyph = glyphs[i];
      vga.SetCursor(0, {glyph.row, glyph.column});
      vga.WriteCharAttr(glyph.code, glyph.colour, 0, 1);
      // i + 1 because kStart already belongs to the blank screen; the glyphs come at 100 to 500
      // ms.
      recording.Shown(vga, kStart + milliseconds(100 * (i + 1)));
      // Taken at once, while the cell still holds this glyph: the fourth one later covers the
      // first at row 0, column 0.
      expected.push_back(ShownOf(vga, {glyph.column * 8, glyph.row * 8, 8, 8}, size.block_width,
                                 size.block_height));
    }
    const auto frames = Decode(path_);
    ASSERT_EQ(frames.size(), glyphs.size() + 1);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const Glyph& glyph = glyphs[i];
      const Frame& frame = frames[i + 1];
      // The second 'A', at row 3 and column 5, lies at 40, 24 in the small picture and at 200, 144
      // in the large one.
      EXPECT_EQ(frame.rect,
                (PixelRect{glyph.column * 8 * size.block_width, glyph.row * 8 * size.block_height,
                           8 * size.block_width, 8 * size.block_height}));
      EXPECT_EQ(frame.shown, expected[i]) << "glyph " << i;
      EXPECT_EQ(frame.colours.size(), 2U);
    }
    // The glyphs' pixels are not all of one colour.
    EXPECT_NE(expected[0], Colours(expected[0].size(), kBlack));
  }
}

TEST_F(GifRecordingTest, AnotherPaletteGivesTheWholeScreenWithItsOwnColours) {
  GifRecording recording(PictureSize::kFramebuffer, vga_.dac());
  ASSERT_EQ(recording.Open(path_), "");
  recording.Shown(vga_, kStart);
  const std::array<DacEntry, 1> red = {DacEntry{63, 0, 0}};
  // No pixel on the black screen uses entry 4, yet the palette change alone must bring a whole
  // frame.
  vga_.LoadDac(4, red);
  recording.Shown(vga_, kStart + milliseconds(100));
  FillCell(0, 0, 4);
  recording.Shown(vga_, kStart + milliseconds(200));
  const auto frames = Decode(path_);
  ASSERT_EQ(frames.size(), 3U);
  EXPECT_EQ(frames[1].rect, (PixelRect{0, 0, 320, 200}));
  ASSERT_TRUE(frames[1].own_colours);
  ASSERT_EQ(frames[1].colours.size(), 256U);
  EXPECT_EQ(frames[1].colours[4], (PaletteColour{255, 0, 0}));
  // Every frame after it is drawn in the new colours too.
  EXPECT_EQ(frames[2].rect, (PixelRect{0, 0, 8, 8}));
  // The recording was constructed with entry 4 as 170, 0, 0, so a cell still drawn through that
  // palette would fail here.
  EXPECT_EQ(frames[2].shown, Colours(64, (PaletteColour{255, 0, 0})));
}

TEST_F(GifRecordingTest, AWaitLongerThanOneDelayTakesMoreFrames) {
  GifRecording recording(PictureSize::kFramebuffer, vga_.dac());
  ASSERT_EQ(recording.Open(path_), "");
  recording.Shown(vga_, kStart);
  // Drawing carries no time of its own. The change dates from the Shown that finds it, so the
  // first frame lasts the full 700 s.
  FillCell(0, 0, 4);
  // 700 s: 65535 hundredths, then the rest as a frame of one pixel.
  recording.Shown(vga_, kStart + seconds(700));
  recording.Stopped(kStart + seconds(701));
  const auto frames = Decode(path_);
  ASSERT_EQ(frames.size(), 3U);
  // The delay field of a GIF has 16 bits, so 65535 is the most one frame can wait; the remaining
  // 4465 hundredths need another frame.
  EXPECT_EQ(frames[0].delay, 65535);
  EXPECT_EQ(frames[1].rect, (PixelRect{0, 0, 1, 1}));
  EXPECT_EQ(frames[1].indices, std::vector<std::uint8_t>{0});
  EXPECT_EQ(frames[1].delay, 70000 - 65535);
  EXPECT_EQ(frames[2].rect, (PixelRect{0, 0, 8, 8}));
  EXPECT_EQ(frames[2].delay, 100);
}

TEST_F(GifRecordingTest, AWriteThatFailsStopsTheRecordingAndLeavesWhatCameBefore) {
  GifRecording recording(PictureSize::kFramebuffer, vga_.dac());
  ASSERT_EQ(recording.Open(path_), "");
  recording.Shown(vga_, kStart);
  FillCell(0, 0, 4);
  recording.Shown(vga_, kStart + milliseconds(100));
  const auto size = std::filesystem::file_size(path_);
  // The file may grow by a few bytes only: the next frame does not fit.
  rlimit kept{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
  // Passing the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with EFBIG, the error this test needs.
  const auto old_action = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = kept;
  // Only the soft limit is lowered, so the process may raise it again without privileges.
  small.rlim_cur = size + 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  FillCell(5, 5, 7);
  const std::string told = recording.Shown(vga_, kStart + milliseconds(200));
  // The limit holds for the whole process, so it is lifted before the checks, which may themselves
  // write output.
  setrlimit(RLIMIT_FSIZE, &kept);
  std::signal(SIGXFSZ, old_action);
  EXPECT_EQ(told, "cannot record: File too large");
  EXPECT_EQ(recording.error(), "File too large");
  // Up to 8 bytes of the frame could have fitted; the unchanged size shows that no partial frame
  // stays behind to spoil the file.
  EXPECT_EQ(std::filesystem::file_size(path_), size);
  // Told once; nothing more is written.
  FillCell(6, 6, 7);
  // The limit is gone and the screen has changed, but a recording that failed once stays stopped
  // and does not repeat its message.
  EXPECT_EQ(recording.Shown(vga_, kStart + milliseconds(300)), "");
  recording.Stopped(kStart + milliseconds(400));
  const auto frames = Decode(path_);
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[1].rect, (PixelRect{0, 0, 8, 8}));
  EXPECT_EQ(frames[0].delay, 10);
}

TEST_F(GifRecordingTest, AFileThatCannotBeMadeIsSaidAtOnce) {
  GifRecording recording(PictureSize::kFramebuffer, vga_.dac());
  // Open reports the system's error itself and does not create the missing parent folder.
  EXPECT_EQ(recording.Open(folder_ + "/none/run.gif"), "No such file or directory");
  GifRecording folder(PictureSize::kFramebuffer, vga_.dac());
  EXPECT_EQ(folder.Open(folder_), "Is a directory");
}

}  // namespace
}  // namespace velmox::platform
