#pragma once

// Draws the picture itself on a terminal that shows pixels (kitty graphics or
// sixel): the 320 x 200 framebuffer through the DAC, in the 4:3 shape, scaled
// on the CPU by the sharp scaler that the window uses, as large as the
// terminal's cells allow (the bottom row is kept free, so that an image never
// makes the terminal scroll), centred and anchored to the cell grid, on black.
//
// After the first image only what changed is sent: kitty edits the rectangle
// of the shown image that changed, sixel draws a small image over the
// terminal cells that the change covers. When the text window scrolled,
// kitty moves the shown rows within the image and sends only what that
// leaves wrong; sixel sends the changed rows again. Pure: it only appends
// bytes to a string.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/sharp_scaler.h"
#include "platform/terminal/graphics_detect.h"
#include "platform/terminal/kitty.h"
#include "platform/terminal/renderer.h"

namespace velmox::platform {

// Where the picture goes: the terminal cell of its top left corner (from 0),
// its size in pixels, and the scaler's enlargement.
struct PicturePlacement {
  int column = 0;
  int row = 0;
  int width = 0;
  int height = 0;
  int prescale_x = 1;
  int prescale_y = 1;
  bool operator==(const PicturePlacement&) const = default;
};

// The smallest picture shown: the native size in the 4:3 shape.
inline constexpr int kLeastPictureWidth = 320;
inline constexpr int kLeastPictureHeight = 240;

// The largest 4:3 picture on a terminal of `size` with cells of the given
// pixels; its height is a whole multiple of the 25 character rows where that
// leaves it at least the native size, so that a character row is a whole
// number of pixels. None when it would be smaller than the native size.
std::optional<PicturePlacement> PlacePicture(TerminalSize size, int cell_width, int cell_height);

class PictureRenderer {
 public:
  // For kitty, whether the terminal edits a shown image's frame (else each
  // change is a new small image over the picture, and a scroll sends it
  // all) and composes rectangles within it (else a scroll sends the rows).
  PictureRenderer(GraphicsProtocol protocol, int cell_width, int cell_height,
                  bool kitty_frames = true, bool kitty_compose = true);

  // Forgets what the terminal shows: the next Render draws everything.
  void Invalidate() { valid_ = false; }
  // The terminal's cells changed size (a new font): everything is drawn anew.
  void SetCellSize(int cell_width, int cell_height);

  // Appends the bytes that bring a terminal of `size` from what the last
  // Render drew to the picture of `vga`. False, with nothing appended, when
  // the terminal is too small for the picture.
  bool Render(const Vga& vga, TerminalSize size, std::string& out);

  // What takes the picture off the terminal for good, before it is cleared.
  std::string_view Removal() const;

  GraphicsProtocol protocol() const { return protocol_; }
  const PicturePlacement& placement() const { return placement_; }
  const SharpScaler& scaler() const { return scaler_; }

 private:
  void DrawAll(const Vga& vga, std::string& out);
  // `all`: the whole of `area` is sent, changed or not.
  void DrawChanges(const Vga& vga, ScaledArea area, bool all, std::string& out);
  bool Scrolled(const Vga& vga) const;
  // The sixel colour index of each output pixel in `area`, from the
  // framebuffer pixel nearest to its centre.
  void UpdateIndices(const Vga& vga, ScaledArea area);
  void MoveTo(int x, int y, std::string& out) const;

  GraphicsProtocol protocol_;
  bool kitty_frames_;
  bool kitty_compose_;
  int next_patch_id_ = 2;
  int cell_width_;
  int cell_height_;
  bool valid_ = false;
  PicturePlacement placement_;
  SharpScaler scaler_;
  // What the terminal shows: RGB for kitty, colour indices for sixel.
  std::vector<std::uint32_t> shown_rgb_;
  std::vector<std::uint8_t> indices_;
  std::vector<std::uint8_t> shown_indices_;
  std::array<std::uint8_t, kPixelCount> shown_pixels_{};
  std::array<DacEntry, kDacEntries> shown_dac_{};
};

}  // namespace velmox::platform
