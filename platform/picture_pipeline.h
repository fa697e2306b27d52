#pragma once

// The picture of mode 13h at the size a pixel display shows it, kept up to
// date with the VGA adapter, and what changed in it since the display last
// took it. Every pixel display stands on it: it lays the picture out in the
// display's room (LayoutPicture), keeps it scaled, follows the text window's
// scrolls, and tells the display, in the order they were made, which rows
// moved, which rectangles were drawn anew, and when all of it is new (the
// first picture, a new size, more scrolls than the adapter keeps, or
// Invalidate). The display only sends what it is told.
//
// The picture is kept as one of two kinds of pixels, for one change tracking:
// colours, 0xAARRGGBB through the sharp scaler (the window, kitty), or the
// DAC index of the framebuffer pixel nearest to each output pixel's centre
// (sixel, whose colours are the DAC's registers; a new DAC makes all of it
// new there). A scroll moves rows only where it spans the whole width and
// the display moves what it shows; a narrower one is drawn anew as the cells
// it moved. Indices move only where a character row is a whole number of
// the picture's rows: then the nearest framebuffer row repeats from one
// character row to the next, and a moved row holds what it would anew.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/picture_layout.h"
#include "platform/pixel_rect.h"
#include "platform/sharp_scaler.h"

namespace velmox::platform {

enum class PicturePixels {
  kColours,  // 0xAARRGGBB, sharp: rows()
  kIndices,  // DAC indices, the nearest framebuffer pixel: index_row()
};

// What a display does with what it shows when the text window scrolls.
enum class ScrollFollowing {
  kMove,     // moves the rows that moved across the whole width (Moved); with
             // kIndices, the rows that a move leaves are taken anew at once
             // (its `fresh` and `redrawn`), for a display whose own move
             // leaves them unknown (a terminal's scroll region)
  kRedraw,   // draws the cells that moved anew (Redrawn)
  kRestart,  // draws all of it anew after any scroll (Everything)
};

// What changed in the picture, told one step at a time while the picture is
// at that step: what a step names is to be sent before the next one comes.
class PictureChanges {
 public:
  // All of the picture is new: what the display showed is no ground.
  virtual void Everything() = 0;
  // Rows moved within the picture, across its whole width, as `moved` says
  // (ScaledScroll: its runs of copies and the rows no row held, or one band
  // and the areas around it); the picture is as after the move.
  virtual void Moved(const ScaledScroll& moved) = 0;
  // The pixels of `area` were drawn anew.
  virtual void Redrawn(PixelRect area) = 0;

 protected:
  PictureChanges() = default;
  PictureChanges(const PictureChanges&) = default;
  PictureChanges& operator=(const PictureChanges&) = default;
  ~PictureChanges() = default;
};

// What a display that sends one rectangle a frame gathers from what it is
// told: all of the picture, or the one rectangle that bounds what was drawn
// anew. Moves are the display's own to follow (a display that follows them
// overrides Moved); this one takes no note of them.
class DrawnArea : public PictureChanges {
 public:
  // `whole`: all of it is to be sent, whatever is told.
  explicit DrawnArea(bool whole = false) : whole_(whole) {}
  DrawnArea(const DrawnArea&) = default;
  DrawnArea& operator=(const DrawnArea&) = default;
  virtual ~DrawnArea() = default;

  void Everything() override { whole_ = true; }
  void Moved(const ScaledScroll& /*moved*/) override {}
  void Redrawn(PixelRect area) override { area_ = Bounding(area_, area); }

  bool whole() const { return whole_; }
  // What to send of a picture of `width` x `height`: all of it when whole(),
  // else what was drawn anew (empty: nothing).
  PixelRect ToSend(int width, int height) const {
    return whole_ ? PixelRect{0, 0, width, height} : area_;
  }

 private:
  bool whole_;
  PixelRect area_;
};

class PicturePipeline {
 public:
  PicturePipeline(PicturePixels pixels, ScrollFollowing following)
      : pixels_(pixels), following_(following) {}

  // The room to fill: the picture is laid out in it, and a new size makes
  // the next Take tell Everything. On a failed allocation nothing has
  // changed.
  void SetRoom(const PictureRoom& room);
  const PictureLayout& layout() const { return layout_; }
  int width() const { return layout_.width; }
  int height() const { return layout_.height; }

  // The next Take tells Everything.
  void Invalidate() { valid_ = false; }
  // Whether the picture is what `vga` shows, as last taken: then Take would
  // tell nothing.
  bool Current(const Vga& vga) const {
    return valid_ && taken_from_ == &vga && taken_version_ == vga.version();
  }
  // Brings the picture up to date with `vga` and tells `changes` what that
  // changed, step by step. Whatever throws, from here or from `changes`,
  // makes the next Take tell Everything.
  void Take(const Vga& vga, PictureChanges& changes);

  // kColours: the picture's rows, width() pixels each (a row's address may
  // change at each Take).
  std::span<const std::uint32_t* const> rows() const { return scaler_.rows(); }
  const std::uint32_t* pixel_at(int x, int y) const { return scaler_.pixel_at(x, y); }
  // kIndices: row `y` of DAC indices, width() of them.
  const std::uint8_t* index_row(int y) const {
    return indices_.data() + static_cast<std::ptrdiff_t>(y) * layout_.width;
  }
  // kIndices: the framebuffer column that output column `x` shows, and the
  // row that output row `y` shows.
  int nearest_column(int x) const { return nearest_columns_[static_cast<std::size_t>(x)]; }
  int nearest_row(int y) const { return nearest_rows_[static_cast<std::size_t>(y)]; }

 private:
  bool Restarts(const Vga& vga, const ScrollsAfter& scrolls) const;
  void TakeColours(const Vga& vga, const ScrollsAfter& scrolls, PictureChanges& changes);
  void TakeIndices(const Vga& vga, const ScrollsAfter& scrolls, PictureChanges& changes);
  // The index of each pixel of `area` brought up to date; tells the part
  // that changed.
  PixelRect UpdateIndices(const Vga& vga, PixelRect area);
  // The indices of the text rows [top, bottom] moved up by `lines` character
  // rows, and the rows that leaves taken anew; tells the move.
  void MoveIndices(const Vga& vga, const TextScroll& scroll, PictureChanges& changes);

  PicturePixels pixels_;
  ScrollFollowing following_;
  PictureLayout layout_;
  bool sized_ = false;
  bool valid_ = false;
  const Vga* taken_from_ = nullptr;
  std::uint64_t taken_version_ = 0;
  // kColours.
  SharpScaler scaler_;
  // kIndices: the framebuffer pixel nearest to each column and row, and the
  // picture's indices.
  std::vector<int> nearest_columns_;
  std::vector<int> nearest_rows_;
  std::vector<std::uint8_t> indices_;
  // What MoveIndices told, in full.
  ScaledCopy index_copy_;
  PixelRect index_fresh_;
};

}  // namespace velmox::platform
