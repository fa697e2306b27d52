/*
 * Keeps a model of what the terminal's shown frame holds and appends the kitty commands that bring
 * it up to date. SetLayout comes first, then TakeAll records the framebuffer, its version and its
 * adapter, and AppendSheet puts the glyphs and swatches where later compositions find them. Follow
 * replays scrolls on both the terminal and the recorded framebuffer, then compares changed cells
 * with that record and passes the differing ones to SendCell. The record must match the commands
 * appended so far, because a cell that equals it is not sent.
 */
#include "platform/terminal/composed_picture.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/vga_font.h"

namespace velmox::platform {

namespace {

// The sheet, in cells of the picture: the glyphs from cell 0, the swatches
// from cell 256, and from the first whole row after them to the bottom the
// band of colour 0 that rows coming in with a scroll take.
constexpr int kSwatchCell = kGlyphCount;
// The 512 glyphs and swatches fill 12.8 rows of 40, so the band starts at row 13 and has 12 rows.
constexpr int kBandRow = CellsCovering(kSwatchCell + kDacEntries, kCellColumns);
constexpr int kBandRows = kCellRows - kBandRow;
// Scroll advances by this many rows per composition, so with an empty band its loop would never
// end.
static_assert(kBandRows >= 1);

constexpr std::uint32_t kOpaque = 0xFF000000U;

std::uint32_t ColourOf(const DacEntry& entry) {
  return kOpaque | (std::uint32_t{EightBitComponent(entry.red)} << 16) |
         (std::uint32_t{EightBitComponent(entry.green)} << 8) | EightBitComponent(entry.blue);
}

// Eight rows of eight pixels as one number, row 0 the lowest byte.
std::uint64_t RowsAsNumber(std::span<const std::uint8_t, kGlyphHeight> rows) {
  std::uint64_t number = 0;
  for (int y = 0; y < kGlyphHeight; ++y) {
    // Widened before the shift, since row 7 moves up by 56 bits, more than an int holds.
    number |= std::uint64_t{rows[static_cast<std::size_t>(y)]} << (8 * y);
  }
  return number;
}

}  // namespace

std::optional<PictureLayout> ComposedLayout(int width, int height) {
  // The tighter direction decides: 1000 x 500 allows 5 steps across but 3 down, giving 600 x 450
  // and cells of 15 x 18 pixels.
  const int steps = std::min(width / kComposedStepWidth, height / kComposedStepHeight);
  if (steps < 1) return std::nullopt;
  // The room is the picture exactly: the layout is it, 25 whole rows.
  PictureLayout layout = LayoutPicture(PictureRoom{.width = steps * kComposedStepWidth,
                                                   .height = steps * kComposedStepHeight,
                                                   .whole_character_rows = true});
  return layout;
}

ComposedPicture::ComposedPicture() {
  for (int code = 0; code < kGlyphCount; ++code) {
    glyphs_[static_cast<std::size_t>(code)] = {RowsAsNumber(Glyph(static_cast<std::uint8_t>(code))),
                                               static_cast<std::uint8_t>(code)};
  }
  // GlyphOf finds a shape by binary search, which needs this order.
  std::sort(glyphs_.begin(), glyphs_.end());
}

void ComposedPicture::SetLayout(const PictureLayout& layout) {
  // Both vectors are built before any member changes, so an exception from either leaves the old
  // layout whole. The new picture is plain opaque black, and valid_ is not touched, so TakeAll has
  // to run before Follow is used with the new layout.
  std::vector<std::uint32_t> colours(
      static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height), kOpaque);
  std::vector<const std::uint32_t*> rows(static_cast<std::size_t>(layout.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y] = colours.data() + y * static_cast<std::size_t>(layout.width);
  }
  // Swapping vectors hands over their buffers without moving the elements, so the row pointers
  // computed above still point into the colours.
  colours_.swap(colours);
  colour_rows_.swap(rows);
  layout_ = layout;
  // Exact for a ComposedLayout, whose width is a multiple of 200 and height a multiple of 150. A
  // remainder here would put the cells out of step with the sampled picture.
  cell_width_ = layout.width / kCellColumns;
  cell_height_ = layout.height / kCellRows;
}

PixelView ComposedPicture::Colours() const {
  return PixelView{colour_rows_, layout_.width, layout_.height};
}

// The area must lie within the layout, as nothing is clipped here. Only the colours inside it are
// rewritten.
void ComposedPicture::TakeColours(const PicturePipeline& sampled, const Vga& vga, PixelRect area) {
  std::array<std::uint32_t, kDacEntries> palette{};
  // The DAC is converted once per call, so each pixel costs a single table lookup.
  std::transform(vga.dac().begin(), vga.dac().end(), palette.begin(), ColourOf);
  for (int y = area.y; y < area.y + area.height; ++y) {
    const std::uint8_t* source =
        vga.pixels().data() + static_cast<std::ptrdiff_t>(sampled.nearest_row(y)) * kScreenWidth;
    std::uint32_t* row = colours_.data() + static_cast<std::ptrdiff_t>(y) * layout_.width;
    for (int x = area.x; x < area.x + area.width; ++x) {
      row[x] = palette[source[sampled.nearest_column(x)]];
    }
  }
}

void ComposedPicture::TakeAll(const PicturePipeline& sampled, const Vga& vga) {
  TakeColours(sampled, vga, PixelRect{0, 0, layout_.width, layout_.height});
  std::copy(vga.pixels().begin(), vga.pixels().end(), shown_.begin());
  // Later changes are recognised by having a version above this one. The adapter's address is kept
  // too, because versions of different adapters cannot be compared.
  shown_version_ = vga.version();
  shown_from_ = &vga;
  valid_ = true;
}

// Counts cells row by row: with cells of 15 x 18, index 300 is column 20 of row 7, at x 300 and y
// 126.
void ComposedPicture::SheetCell(int index, int& x, int& y) const {
  x = index % kCellColumns * cell_width_;
  y = index / kCellColumns * cell_height_;
}

// The swatches and the opaque parts of the stencils carry the DAC's colours of this moment, so a
// sheet serves only until the palette changes. It depends on the cell size as well, and a new
// layout needs a new one.
void ComposedPicture::AppendSheet(KittyPacker& packer, const PicturePipeline& sampled,
                                  const Vga& vga, std::string& out) {
  // Each cell of the picture is sampled as the first one is.
  const int width = layout_.width;
  const int height = kCellRows * cell_height_;
  std::vector<std::uint32_t> sheet(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  std::vector<const std::uint32_t*> rows(static_cast<std::size_t>(height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y] = sheet.data() + y * static_cast<std::size_t>(width);
  }
  const auto at = [&](int x, int y) -> std::uint32_t& {
    return sheet[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)];
  };
  const std::uint32_t background = ColourOf(vga.dac()[0]);
  for (int code = 0; code < kGlyphCount; ++code) {
    const auto glyph = Glyph(static_cast<std::uint8_t>(code));
    int x0 = 0;
    int y0 = 0;
    SheetCell(code, x0, y0);
    for (int y = 0; y < cell_height_; ++y) {
      // Within the first cell the sampled framebuffer row runs from 0 to 7, so it serves directly
      // as the row of the glyph.
      const std::uint8_t bits = glyph[static_cast<std::size_t>(sampled.nearest_row(y))];
      for (int x = 0; x < cell_width_; ++x) {
        // Moves the sampled column's bit up to the top position, where bit 7 is the leftmost
        // pixel.
        const bool set = ((bits << sampled.nearest_column(x)) & 0x80) != 0;
        at(x0 + x, y0 + y) = set ? 0 : background;
      }
    }
  }
  for (int n = 0; n < kDacEntries; ++n) {
    int x0 = 0;
    int y0 = 0;
    SheetCell(kSwatchCell + n, x0, y0);
    const std::uint32_t colour = ColourOf(vga.dac()[static_cast<std::size_t>(n)]);
    for (int y = y0; y < y0 + cell_height_; ++y) std::fill_n(&at(x0, y), cell_width_, colour);
  }
  // Covers all the rows left below the swatches over the full width, so Scroll can copy up to
  // kBandRows rows from it at once.
  for (int y = kBandRow * cell_height_; y < height; ++y) {
    std::fill_n(&at(0, y), layout_.width, background);
  }
  // The frame has to exist before the edit that fills it. Alpha is asked for because the stencils
  // depend on their transparent pixels.
  AppendKittyBlankFrame(out);
  AppendKittyEdit(packer, PixelView{rows, width, height}, PixelRect{0, 0, width, height}, out,
                  KittyTarget{.frame = kKittyBlankFrame, .alpha = true});
}

std::optional<ComposedPicture::GlyphCell> ComposedPicture::GlyphOf(
    std::span<const std::uint8_t, kPixelCount> pixels, int row, int column) const {
  const std::uint8_t* cell = pixels.data() +
                             static_cast<std::ptrdiff_t>(row) * kCellSize * kScreenWidth +
                             static_cast<std::ptrdiff_t>(column) * kCellSize;
  std::uint8_t colour = 0;
  std::array<std::uint8_t, kGlyphHeight> bits{};
  for (int y = 0; y < kCellSize; ++y) {
    const std::uint8_t* line = cell + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
    for (int x = 0; x < kCellSize; ++x) {
      if (line[x] == 0) continue;
      if (colour == 0) colour = line[x];
      // A second colour rules out a swatch and stencil, so the scan stops at once and the caller
      // has to send pixels.
      if (line[x] != colour) return std::nullopt;
      bits[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80U >> x);
    }
  }
  // Code 0 sorts before the others of equal shape, so the search finds the first of them. An
  // all-zero cell matches a blank glyph and comes back with colour 0.
  const std::pair<std::uint64_t, std::uint8_t> key{RowsAsNumber(bits), 0};
  const auto found = std::lower_bound(glyphs_.begin(), glyphs_.end(), key);
  if (found == glyphs_.end() || found->first != key.first) return std::nullopt;
  return GlyphCell{found->second, colour};
}

void ComposedPicture::SendCell(KittyPacker& packer, const PicturePipeline& sampled, const Vga& vga,
                               int row, int column, std::string& out) {
  const int x = column * cell_width_;
  const int y = row * cell_height_;
  const auto glyph = GlyphOf(vga.pixels(), row, column);
  if (!glyph) {
    const PixelRect area{x, y, cell_width_, cell_height_};
    // Only this path refreshes the stored colours. Composed cells leave them as they were, so
    // outside this area they may lag behind the terminal, and the edit is limited to the area just
    // taken.
    TakeColours(sampled, vga, area);
    AppendKittyEdit(packer, Colours(), area, out);
    return;
  }
  const auto [code, colour] = *glyph;
  KittyComposition swatch{.from = kKittyBlankFrame,
                          .to = 1,
                          .to_x = x,
                          .to_y = y,
                          .width = cell_width_,
                          .height = cell_height_};
  SheetCell(kSwatchCell + colour, swatch.from_x, swatch.from_y);
  AppendKittyCompose(swatch, out);
  // A cell of colour 0 alone is its swatch.
  if (colour == 0) return;
  // The copy keeps the target and size and changes only the source and the blending. It must come
  // after the swatch, which replaces the whole cell and would wipe out the stencil's work.
  KittyComposition stencil = swatch;
  stencil.blend = true;
  SheetCell(code, stencil.from_x, stencil.from_y);
  AppendKittyCompose(stencil, out);
}

void ComposedPicture::Scroll(const TextScroll& scroll, std::string& out) {
  // Only a scroll of the whole width moves the shown rows; after any other
  // the cells it moved differ and are sent.
  if (scroll.left != 0 || scroll.right != kCellColumns - 1) return;
  const int height = scroll.bottom - scroll.top + 1;
  // A scroll by more lines than the region has just empties it. Then no row is kept and the move
  // below is left out.
  const int lines = std::min(scroll.lines, height);
  const int kept = height - lines;
  if (kept > 0) {
    AppendKittyMoveRows((scroll.top + lines) * cell_height_, kept * cell_height_,
                        scroll.top * cell_height_, out);
  }
  // The band may be shorter than the gap, so it is used repeatedly: 25 new lines take compositions
  // of 12, 12 and 1 rows. They fill the region's bottom, starting right below the rows that were
  // kept.
  for (int done = 0; done < lines; done += kBandRows) {
    AppendKittyCompose(KittyComposition{.from = kKittyBlankFrame,
                                        .from_y = kBandRow * cell_height_,
                                        .to = 1,
                                        .to_y = (scroll.bottom + 1 - lines + done) * cell_height_,
                                        .width = layout_.width,
                                        .height = std::min(kBandRows, lines - done) * cell_height_},
                       out);
  }
  // The framebuffer as shown now: moved as the adapter moved it, the rows
  // that came in colour 0.
  std::uint8_t* top =
      shown_.data() + static_cast<std::ptrdiff_t>(scroll.top) * kCellSize * kScreenWidth;
  const auto row_bytes = static_cast<std::size_t>(kCellSize) * kScreenWidth;
  // Source and destination overlap whenever fewer lines scroll than are kept, which memcpy does
  // not allow.
  std::memmove(top, top + lines * row_bytes, static_cast<std::size_t>(kept) * row_bytes);
  std::memset(top + kept * row_bytes, 0, static_cast<std::size_t>(lines) * row_bytes);
}

bool ComposedPicture::Follow(KittyPacker& packer, const PicturePipeline& sampled, const Vga& vga,
                             std::string& out) {
  // A newer palette changes pixels whose framebuffer bytes are the same, and it outdates the
  // sheet, so comparing cells would not find the difference. A version lower than the recorded one
  // gives no usable starting point either.
  if (!valid_ || shown_from_ != &vga || vga.version() < shown_version_ ||
      vga.dac_version() > shown_version_) {
    return false;
  }
  if (vga.version() == shown_version_) return true;
  const ScrollsAfter scrolls = vga.ScrollsSince(shown_version_);
  // Checked before anything is appended or moved, so a refusal leaves both the output and the
  // record untouched.
  if (!scrolls.complete) return false;
  // Scrolls go first and in their order, because the cells below are compared with the record as
  // it stands after them. Sending a cell earlier would let a later move carry it away.
  for (const TextScroll& scroll : scrolls) Scroll(scroll, out);
  for (int row = 0; row < kCellRows; ++row) {
    if (vga.row_version(row) <= shown_version_) continue;
    for (int column = 0; column < kCellColumns; ++column) {
      // The versions are only a cheap filter: they tell that a cell was touched, not that it looks
      // different.
      if (vga.cell_version(row, column) <= shown_version_) continue;
      const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(row) * kCellSize * kScreenWidth +
                                   static_cast<std::ptrdiff_t>(column) * kCellSize;
      bool same = true;
      for (int y = 0; y < kCellSize && same; ++y) {
        const std::ptrdiff_t at = first + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
        same = std::memcmp(vga.pixels().data() + at, shown_.data() + at, kCellSize) == 0;
      }
      // After a scroll, most moved text already matches the record, and so does a cell rewritten
      // with the same contents. Neither costs any output.
      if (same) continue;
      SendCell(packer, sampled, vga, row, column, out);
      for (int y = 0; y < kCellSize; ++y) {
        const std::ptrdiff_t at = first + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
        // Keeps the record level with what was just appended, or the next call would compare
        // against outdated pixels.
        std::memcpy(shown_.data() + at, vga.pixels().data() + at, kCellSize);
      }
    }
  }
  // Set only after the loops, since they select scrolls and cells by the old version.
  shown_version_ = vga.version();
  return true;
}

}  // namespace velmox::platform
