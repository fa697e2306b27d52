#pragma once

// The picture on a kitty terminal that composes frames, kept up to date by
// putting together pixels the terminal already holds instead of sending
// them. The picture is the nearest-colour one (each output pixel the
// framebuffer pixel under it, as the picture pipeline samples its indices),
// at a size where every character cell is the same whole number of pixels
// and is sampled alike: then a cell's pixels depend on that cell's
// framebuffer pixels alone, and the same in every cell.
//
// Besides the shown frame (1) and the scratch frame (2), the image holds a
// third frame that is never shown, the sheet, in cells of the picture's
// size: the 256 glyphs of the font as stencils (a glyph's pixels
// transparent, the rest opaque in DAC colour 0), the 256 DAC colours as
// swatches, and a band of rows in colour 0. A character in one colour on
// colour 0 is then two compositions: its colour's swatch replaces the cell,
// and its glyph's stencil is blended over it, which keeps the colour where
// the glyph is and puts colour 0 everywhere else, exactly, since every
// stencil pixel is wholly opaque or wholly transparent. A scroll of the
// whole width moves the rows through the scratch frame, and the rows that
// come in take the band of colour 0. A cell that is anything else has its
// pixels sent (zlib, as an edit). Pure: it only appends bytes to a string.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/picture_layout.h"
#include "platform/picture_pipeline.h"
#include "platform/terminal/kitty.h"

namespace velmox::platform {

// The composed picture is a whole multiple of 200 x 150: the 4:3 shape,
// each of the 40 x 25 cells 5 x 6 pixels or a multiple.
inline constexpr int kComposedStepWidth = 200;
inline constexpr int kComposedStepHeight = 150;

// The largest composed picture within `width` x `height` pixels, laid out
// as the picture pipeline lays it out; none where not even 200 x 150 fits.
std::optional<PictureLayout> ComposedLayout(int width, int height);

class ComposedPicture {
 public:
  ComposedPicture();

  // The picture is laid out as `layout` (a ComposedLayout). On a failed
  // allocation nothing has changed.
  void SetLayout(const PictureLayout& layout);

  // All of the picture anew from `vga`, sampled as `sampled` (kIndices)
  // samples: the colours of Colours() are its pixels, and the terminal's
  // shown frame is taken to show `vga` once they are sent.
  void TakeAll(const PicturePipeline& sampled, const Vga& vga);
  // What the terminal shows is no ground: Follow refuses until TakeAll.
  void Invalidate() { valid_ = false; }
  // The picture's colours as last taken, for the shown frame.
  PixelView Colours() const;
  // The sheet frame, sent after the image and its scratch frame
  // (AppendKittyImage): the glyphs sampled as `sampled` samples, the
  // swatches in the DAC's colours, over the picture's part of the image.
  void AppendSheet(KittyPacker& packer, const PicturePipeline& sampled, const Vga& vga,
                   std::string& out);
  // Brings the shown frame from what it showed to `vga`: the scrolls of the
  // whole width since as moves, then each cell that differs, sampled as
  // `sampled` samples. False, with nothing appended, when that cannot be
  // done (nothing taken since Invalidate, another adapter, a new palette,
  // scrolls since that are not all known): then all of it is to be taken
  // and sent again.
  bool Follow(KittyPacker& packer, const PicturePipeline& sampled, const Vga& vga,
              std::string& out);

  // The pixels of one cell of the picture.
  int cell_width() const { return cell_width_; }
  int cell_height() const { return cell_height_; }

  // The cell `row`, `column` of `pixels` as a glyph of the font in one
  // colour on colour 0: a glyph's code (any, where several have the same
  // pixels) and the colour (0 for a cell of colour 0 alone); none when the
  // cell is anything else.
  struct GlyphCell {
    std::uint8_t code = 0;
    std::uint8_t colour = 0;
  };
  std::optional<GlyphCell> GlyphOf(std::span<const std::uint8_t, kPixelCount> pixels, int row,
                                   int column) const;

 private:
  void SendCell(KittyPacker& packer, const PicturePipeline& sampled, const Vga& vga, int row,
                int column, std::string& out);
  // The colours of `area`: each pixel the framebuffer pixel that `sampled`
  // samples there, through the DAC.
  void TakeColours(const PicturePipeline& sampled, const Vga& vga, PixelRect area);
  void Scroll(const TextScroll& scroll, std::string& out);
  // The sheet's cell `index` (glyphs 0-255, swatches 256-511) at `x`, `y`.
  void SheetCell(int index, int& x, int& y) const;

  PictureLayout layout_;
  int cell_width_ = 0;
  int cell_height_ = 0;
  // The picture's colours, 0xFFRRGGBB, and their rows.
  std::vector<std::uint32_t> colours_;
  std::vector<const std::uint32_t*> colour_rows_;
  // The framebuffer as the shown frame shows it, and its version.
  std::array<std::uint8_t, kPixelCount> shown_{};
  std::uint64_t shown_version_ = 0;
  const Vga* shown_from_ = nullptr;
  bool valid_ = false;
  // Every glyph's eight rows as one number (row 0 the lowest byte), with its
  // code, in order.
  std::array<std::pair<std::uint64_t, std::uint8_t>, 256> glyphs_{};
};

}  // namespace velmox::platform
