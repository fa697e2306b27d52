#pragma once

// The recording of a run (--record FILE.gif): everything mode 13h shows, as
// an animated GIF (giflib). Lossless: each frame holds the indices of the
// rectangle that changed, with the DAC as the colour table (the first
// picture's palette is the file's, a frame shown with another palette
// carries its own); each change at its own time, in hundredths of a second.
// A change within one character cell of two colours (a glyph on its
// background, as the demo draws them) is that cell with a table of its two
// colours, whose image data depends on the glyph's shape alone: giflib
// encodes each shape once, and its frame is written again in another cell's
// place and colours.
//
// The file is a GIF after every write. It ends in the trailer from the
// first write on; each frame is written over the old trailer, followed by a
// trailer of its own, in one write that also brings the last frame's time
// on screen up to date; a write that fails part of the way (a full disk) is
// taken back to the old trailer. The time the last frame stays on screen is
// written into it as the run goes on (each new frame, and every second of
// services without one), so a run killed at any moment leaves a file that
// plays up to its last frame, and its time to within a second. A write that
// fails stops the recording there; the run goes on.
//
// It writes only when the machine serves the display: it costs no wake-up.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/keeper.h"
#include "platform/kept_picture.h"

struct GifFileType;

namespace velmox::platform {

class GifRecording final : public ScreenRecorder {
 public:
  // Records at `size`; the file's colour table is `palette` (the standard
  // VGA palette that mode 13h starts with).
  GifRecording(PictureSize size, std::span<const DacEntry, kDacEntries> palette);
  ~GifRecording() override;

  // Creates or empties `path` and writes a GIF whose one frame, until the
  // picture comes, is a black pixel shown for no time. Empty when it did;
  // else the reason ("Permission denied"), and nothing is recorded.
  [[nodiscard]] std::string Open(const std::string& path);

  std::string Shown(const Vga& vga, Host::Clock::time_point now) override;
  void Stopped(Host::Clock::time_point now) override;

  // Why the recording stopped before the run's end; empty when it did not.
  const std::string& error() const { return error_; }
  // Frames of the picture written so far.
  int frames() const { return frames_; }

  // The output of giflib, gathered until written (see the .cpp).
  bool Gather(const std::uint8_t* bytes, int length);

 private:
  // The time of the last frame on screen, brought up to `hundredths`
  // (since the first): filler frames where it would pass the longest delay.
  void Settle(std::int64_t hundredths);
  // A change within one character cell whose pixels take two colours at
  // most (a glyph on its background): the whole cell as a frame of those
  // two colours, whose image data depends on the glyph's shape alone.
  struct TwoColourCell {
    PixelRect rect;  // the cell, in framebuffer pixels
    std::array<std::uint8_t, 2> colours{};
    std::uint64_t shape = 0;  // bit 8 * row + column: the pixel has colours[1]
  };
  std::optional<TwoColourCell> CellOf(PixelRect rect) const;
  // Writes one frame of `rect` (framebuffer pixels) of the screen as last
  // looked at, shown from `hundredths` on: a two-colour cell with a colour
  // table of those two, else (and always for a `filler`, which takes a
  // time on screen on) with one of its own when its palette is not the
  // file's.
  bool WriteFrame(PixelRect rect, std::int64_t hundredths, bool filler = false);
  // The image of the frame (its descriptor, colour table and data) to the
  // gathered bytes; false when giflib fails.
  bool PutCell(const TwoColourCell& cell);
  bool PutRect(PixelRect rect);
  // The cell's two colours in 8-bit components.
  std::array<PaletteColour, 2> ColoursOf(const TwoColourCell& cell) const;
  // Keeps the frame just gathered of `cell` for its shape; puts a kept one,
  // as gathered, in the place and colours of `cell`.
  void KeepCell(const TwoColourCell& cell);
  void PlaceCell(const TwoColourCell& cell);
  // The last frame's time on screen, in its bytes.
  void SetDelay(std::int64_t delay);
  bool WriteAt(const std::uint8_t* bytes, std::size_t length, std::int64_t offset);
  void Fail(int error_number);
  std::int64_t HundredthsAt(Host::Clock::time_point now) const;

  PictureSize size_;
  KeptPalette file_palette_;
  int fd_ = -1;
  GifFileType* gif_ = nullptr;
  std::vector<std::uint8_t> indices_;  // of the frame being written
  // The frame giflib made of each cell shape (its image data depends on the
  // shape alone), written again for that shape in another place and colours.
  std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> cell_frames_;
  std::vector<std::uint8_t> gathered_;
  std::vector<std::uint8_t> last_frame_;  // as in the file, from its first byte
  std::vector<std::uint8_t> joined_;
  bool gather_failed_ = false;
  std::int64_t end_ = 0;  // the file's size; its last byte is the trailer
  ScreenChanges changes_;
  std::uint64_t seen_version_ = 0;
  std::uint64_t seen_dac_version_ = 0;
  bool started_ = false;
  bool stopped_ = false;
  Host::Clock::time_point start_;
  int frames_ = 0;
  std::int64_t frame_at_ = 0;       // hundredths: when the last frame came
  std::int64_t delay_offset_ = -1;  // of its delay in the file
  std::int64_t settled_ = 0;        // hundredths: its delay runs to here
  std::string error_;
  bool error_told_ = false;
};

}  // namespace velmox::platform
