#pragma once

// Draws the picture itself on a terminal that shows pixels (kitty graphics or
// sixel): the 320 x 200 framebuffer through the DAC, in the 4:3 shape, as
// large as the terminal's cells and its largest image allow (the bottom row
// is kept free, so that an image never makes the terminal scroll), centred
// on whole cells and padded with black to whole cells, so that the
// terminal's own background never shows at its edges. kitty takes the
// window's sharp scaler; sixel, which has only the DAC's colours, takes each
// output pixel from the framebuffer pixel nearest to its centre and blends
// nothing.
//
// After the first image only what changed is sent, as the adapter reports
// it: kitty edits the rectangle of the shown image that changed, sixel draws
// a small image over the terminal cells that the change covers. When the
// text window scrolled, kitty moves the shown rows within the image and
// sends only what that leaves wrong; sixel sends the rows that moved again.
// Pure: it only appends bytes to a string.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/sharp_scaler.h"
#include "platform/terminal/graphics_detect.h"
#include "platform/terminal/kitty.h"
#include "platform/terminal/renderer.h"

namespace velmox::platform {

// Where the picture goes: the terminal cell of the image's top left corner
// (from 0), the picture's size in pixels and the scaler's enlargement, and
// the image that holds it, padded to whole cells, with the picture's corner
// within it.
struct PicturePlacement {
  int column = 0;
  int row = 0;
  int width = 0;
  int height = 0;
  int prescale_x = 1;
  int prescale_y = 1;
  int image_width = 0;
  int image_height = 0;
  int offset_x = 0;
  int offset_y = 0;
  bool operator==(const PicturePlacement&) const = default;
};

// The smallest picture shown: the native size in the 4:3 shape.
inline constexpr int kLeastPictureWidth = 320;
inline constexpr int kLeastPictureHeight = 240;
// The largest image sent, whatever the terminal says of its size: twice
// the window's whole blocks of 5 x 6 across and down would be 3200 x 2400;
// this keeps the picture's memory (about 18 bytes a pixel, see the README)
// under 80 MB.
inline constexpr int kLargestImageWidth = 2400;
inline constexpr int kLargestImageHeight = 1800;

// The largest image a terminal shows, in pixels; 0: not told.
struct ImageLimit {
  int width = 0;
  int height = 0;
};

// The largest 4:3 picture on a terminal of `size` with cells of the given
// pixels, in an image no larger than `limit` nor the largest above; its
// height is a whole multiple of the 25 character rows where that leaves it
// at least the native size, so that a character row is a whole number of
// pixels. None when it would be smaller than the native size, or the cells
// are not believable (more than kLargestCell).
std::optional<PicturePlacement> PlacePicture(TerminalSize size, int cell_width, int cell_height,
                                             ImageLimit limit = {});

class PictureRenderer {
 public:
  // For kitty, whether the terminal edits a shown image's frame (else each
  // change is a new small image over the picture, and a scroll sends it
  // all) and composes rectangles within it (else a scroll sends the rows).
  // `limit`: the largest image the terminal said it shows (a sixel terminal
  // that does not say is held to kDefaultSixelSide each way).
  PictureRenderer(GraphicsProtocol protocol, int cell_width, int cell_height,
                  bool kitty_frames = true, bool kitty_compose = true, ImageLimit limit = {});

  // Forgets what the terminal shows: the next Render draws everything.
  void Invalidate() { valid_ = false; }
  // The terminal's cells changed size (a new font): everything is drawn anew.
  void SetCellSize(int cell_width, int cell_height);

  // Appends the bytes that bring a terminal of `size` from what the last
  // Render drew to the picture of `vga`. False, with nothing appended, when
  // the terminal is too small for the picture. A failed allocation leaves
  // the renderer as it was.
  bool Render(const Vga& vga, TerminalSize size, std::string& out);

  // What takes the picture off the terminal for good, before it is cleared.
  std::string_view Removal() const;

  GraphicsProtocol protocol() const { return protocol_; }
  const PicturePlacement& placement() const { return placement_; }
  const SharpScaler& scaler() const { return scaler_; }

 private:
  void Place(const PicturePlacement& placement);
  void DrawAll(const Vga& vga, std::string& out);
  void DrawKitty(const Vga& vga, std::span<const TextScroll> scrolls, std::string& out);
  void DrawSixel(const Vga& vga, std::string& out);
  // Sends `area` of the picture (kitty): an edit, or a patch over it.
  void SendKitty(ScaledArea area, std::string& out);
  // Brings the sixel colour index of each pixel of `area` of the picture up
  // to date; tells the part of the image that changed.
  PixelRect UpdateIndices(const Vga& vga, ScaledArea area);
  PixelView Image() const;
  void MoveTo(int x, int y, std::string& out) const;

  GraphicsProtocol protocol_;
  bool kitty_frames_;
  bool kitty_compose_;
  ImageLimit limit_;
  int next_patch_id_ = 2;
  int cell_width_;
  int cell_height_;
  bool valid_ = false;
  PicturePlacement placement_;
  // The version of the adapter last drawn.
  const Vga* shown_vga_ = nullptr;
  std::uint64_t shown_version_ = 0;
  // kitty: the picture at its size, in RGB.
  SharpScaler scaler_;
  std::optional<KittyPacker> packer_;
  // sixel: the framebuffer pixel nearest to each column and row of the
  // picture, and the colour index of each pixel of the image as shown.
  std::vector<int> nearest_columns_;
  std::vector<int> nearest_rows_;
  std::vector<std::uint8_t> indices_;
  std::uint8_t padding_index_ = 0;
  // The sixel images sent since the whole picture.
  int sixel_images_ = 0;
};

}  // namespace velmox::platform
