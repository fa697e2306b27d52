#pragma once

// Draws the picture itself on a terminal that shows pixels (kitty graphics or
// sixel): the 320 x 200 framebuffer through the DAC, in the 4:3 shape, as
// large as the terminal's cells and its largest image allow (the bottom row
// is kept free, so that an image never makes the terminal scroll), centred
// on whole cells and padded with black to whole cells, so that the
// terminal's own background never shows at its edges. The picture and what
// changed in it come from the picture pipeline: kitty takes the window's
// sharp colours; sixel, which has only the DAC's colours, its indices (each
// output pixel the framebuffer pixel nearest to its centre, nothing
// blended). A kitty terminal that composes frames shows those same nearest
// pixels in the DAC's colours, at a size where every character cell is the
// same whole number of pixels, and is kept up to date by composition
// (ComposedPicture).
//
// After the first image only what changed is sent: kitty edits the
// rectangle of the shown image that changed, sixel draws a small image over
// the terminal cells that the change covers. When the text window scrolled,
// kitty sends the rows that moved again; sixel too. Pure: it only appends
// bytes to a string.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/picture_layout.h"
#include "platform/picture_pipeline.h"
#include "platform/terminal/composed_picture.h"
#include "platform/terminal/graphics_detect.h"
#include "platform/terminal/kitty.h"
#include "platform/terminal/renderer.h"

namespace velmox::platform {

// Where the picture goes: the terminal cell of the image's top left corner
// (from 0), the picture's size in pixels and the scaler's enlargement, and
// the image that holds it, padded to whole cells, with the picture at its
// top left.
struct PicturePlacement {
  int column = 0;
  int row = 0;
  int width = 0;
  int height = 0;
  int prescale_x = 1;
  int prescale_y = 1;
  int image_width = 0;
  int image_height = 0;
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
// Where a kitty terminal that composes frames has the picture: the largest
// composed picture (ComposedLayout) within PlacePicture's, centred as that
// is. None where PlacePicture has none.
std::optional<PicturePlacement> PlaceComposedPicture(TerminalSize size, int cell_width,
                                                     int cell_height, ImageLimit limit = {});
// The room that PlacePicture lays the picture out in: the cells above the
// bottom row within the limits. None where the cells are not believable or
// there are none.
std::optional<PictureRoom> PictureRoomOf(TerminalSize size, int cell_width, int cell_height,
                                         ImageLimit limit = {});

class PictureRenderer {
 public:
  // For kitty, whether the terminal edits a shown image's frame (else each
  // change is a new small image over the picture, and a scroll sends it
  // all) and composes rectangles within it (else a scroll sends the rows).
  // A terminal that composes shows the composed picture (ComposedPicture),
  // the others the window's sharp colours.
  // `limit`: the largest image the terminal said it shows (a sixel terminal
  // that does not say is held to kDefaultSixelSide each way).
  PictureRenderer(GraphicsProtocol protocol, int cell_width, int cell_height,
                  bool kitty_frames = true, bool kitty_compose = true, ImageLimit limit = {});

  // Forgets what the terminal shows: the next Render draws everything.
  void Invalidate();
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
  // The picture: kitty's colours, or the indices of sixel and of kitty
  // that composes.
  const PicturePipeline& picture() const { return picture_; }
  bool composes() const { return kitty_compose_; }

 private:
  class Sender;

  void Place(const PicturePlacement& placement, const PictureRoom& room);
  // Where the picture goes on a terminal of `size`, and the room it is laid
  // out in; none when it is too small.
  std::optional<std::pair<PicturePlacement, PictureRoom>> Fit(TerminalSize size) const;
  // What the picture pipeline tells, sent.
  void DrawAll(const Vga& vga, std::string& out);
  void SendMove(const ScaledScroll& moved, std::string& out);
  // Sends `area` of the picture (kitty): an edit, or a patch over it.
  void SendKitty(PixelRect area, std::string& out);
  // Sends the terminal cells that `area` of the picture touches (sixel).
  void SendSixel(const Vga& vga, PixelRect area, std::string& out);
  // Copies `area` of the picture's indices into the image.
  void CopyIndices(PixelRect area);
  PixelView Image() const;
  void MoveTo(int x, int y, std::string& out) const;
  // `area` grown to the terminal cells it touches.
  PixelRect CellsAround(PixelRect area) const;

  GraphicsProtocol protocol_;
  bool kitty_frames_;
  bool kitty_compose_;
  ImageLimit limit_;
  int next_patch_id_ = 2;
  int cell_width_;
  int cell_height_;
  PicturePlacement placement_;
  PicturePipeline picture_;
  // kitty.
  std::optional<KittyPacker> packer_;
  // kitty that composes.
  std::optional<ComposedPicture> composed_;
  // sixel: the colour index of each pixel of the image as shown, the
  // picture's and the padding's around it.
  std::vector<std::uint8_t> indices_;
  std::uint8_t padding_index_ = 0;
  // The sixel images sent since the whole picture.
  int sixel_images_ = 0;
};

}  // namespace velmox::platform
