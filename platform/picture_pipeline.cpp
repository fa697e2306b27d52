#include "platform/picture_pipeline.h"

#include <algorithm>
#include <utility>

namespace velmox::platform {

namespace {

int Nearest(const ScaleTap& tap) { return tap.weight < kFullBlend / 2 ? tap.first : tap.second; }

// The framebuffer pixel nearest to the centre of each output pixel of one
// axis, under the sharp scaler's taps.
std::vector<int> NearestPixels(int source, int prescale, int output) {
  const std::vector<ScaleTap> taps = ScaleTaps(source, prescale, output);
  std::vector<int> nearest(taps.size());
  std::transform(taps.begin(), taps.end(), nearest.begin(), Nearest);
  return nearest;
}

// The output pixels [begin, end) whose nearest framebuffer pixel is in
// [first, last).
std::pair<int, int> Taking(const std::vector<int>& nearest, int first, int last) {
  const auto begin = std::lower_bound(nearest.begin(), nearest.end(), first);
  const auto end = std::lower_bound(begin, nearest.end(), last);
  return {static_cast<int>(begin - nearest.begin()), static_cast<int>(end - nearest.begin())};
}

bool FullWidth(const TextScroll& scroll) {
  return scroll.left == 0 && scroll.right == kCellColumns - 1;
}

}  // namespace

void PicturePipeline::SetRoom(const PictureRoom& room) {
  const PictureLayout layout = LayoutPicture(room);
  if (sized_ && layout.width == layout_.width && layout.height == layout_.height &&
      layout.prescale_x == layout_.prescale_x && layout.prescale_y == layout_.prescale_y) {
    layout_ = layout;
    return;
  }
  // What can fail first; then the swap.
  if (pixels_ == PicturePixels::kColours) {
    scaler_.SetSize(layout.width, layout.height, layout.prescale_x, layout.prescale_y);
  } else {
    std::vector<int> columns = NearestPixels(kScreenWidth, layout.prescale_x, layout.width);
    std::vector<int> rows = NearestPixels(kScreenHeight, layout.prescale_y, layout.height);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(layout.width) *
                                      static_cast<std::size_t>(layout.height));
    nearest_columns_.swap(columns);
    nearest_rows_.swap(rows);
    indices_.swap(indices);
  }
  layout_ = layout;
  sized_ = true;
  valid_ = false;
}

bool PicturePipeline::Restarts(const Vga& vga, const ScrollsAfter& scrolls) const {
  return !scrolls.complete || (following_ == ScrollFollowing::kRestart && !scrolls.empty()) ||
         (pixels_ == PicturePixels::kIndices && vga.dac_version() > taken_version_);
}

void PicturePipeline::Take(const Vga& vga, PictureChanges& changes) {
  const bool followed = valid_ && taken_from_ == &vga && vga.version() >= taken_version_;
  const ScrollsAfter scrolls =
      followed ? vga.ScrollsSince(taken_version_) : ScrollsAfter{.complete = false};
  // Whole again only once every step is told.
  valid_ = false;
  if (Restarts(vga, scrolls)) {
    if (pixels_ == PicturePixels::kColours) {
      scaler_.Invalidate();
      scaler_.Update(vga.pixels(), vga.dac());
    } else {
      UpdateIndices(vga, PixelRect{0, 0, width(), height()});
    }
    changes.Everything();
  } else if (pixels_ == PicturePixels::kColours) {
    TakeColours(vga, scrolls, changes);
  } else {
    TakeIndices(vga, scrolls, changes);
  }
  taken_from_ = &vga;
  taken_version_ = vga.version();
  valid_ = true;
}

void PicturePipeline::TakeColours(const Vga& vga, const ScrollsAfter& scrolls,
                                  PictureChanges& changes) {
  // The scrolls across the whole width move the scaled rows; the cells that
  // a narrower one moved are compared with the rest.
  bool moved_cells = false;
  for (const TextScroll& scroll : scrolls) {
    if (following_ != ScrollFollowing::kMove || !FullWidth(scroll)) {
      moved_cells = true;
      continue;
    }
    changes.Moved(scaler_.Scroll(scroll.top * kCellSize, (scroll.bottom + 1) * kCellSize,
                                 scroll.lines * kCellSize));
  }
  // Only the rows of cells drawn since (or written or moved, when a scroll
  // was not followed) can differ now.
  const auto [first_row, end_row] = vga.RowsChangedSince(taken_version_, moved_cells);
  const PixelRect area = scaler_.Update(vga.pixels(), vga.dac(), first_row, end_row);
  if (!area.empty()) changes.Redrawn(area);
}

void PicturePipeline::TakeIndices(const Vga& vga, const ScrollsAfter& scrolls,
                                  PictureChanges& changes) {
  // The scrolls across the whole width move the indices where character
  // rows are whole rows of them; otherwise the cells written or moved since
  // are drawn anew.
  const bool movable = following_ == ScrollFollowing::kMove && layout_.height % kCellRows == 0;
  bool moved_cells = false;
  for (const TextScroll& scroll : scrolls) {
    if (!movable || !FullWidth(scroll)) {
      moved_cells = true;
      continue;
    }
    MoveIndices(vga, scroll, changes);
  }
  int first_row = kCellRows;
  int last_row = -1;
  int first_column = kCellColumns;
  int last_column = -1;
  for (int row = 0; row < kCellRows; ++row) {
    for (int column = 0; column < kCellColumns; ++column) {
      const std::uint64_t version = moved_cells || !movable ? vga.cell_version(row, column)
                                                            : vga.content_version(row, column);
      if (version <= taken_version_) continue;
      first_row = std::min(first_row, row);
      last_row = row;
      first_column = std::min(first_column, column);
      last_column = std::max(last_column, column);
    }
  }
  if (last_row < 0) return;
  const auto [x0, x1] =
      Taking(nearest_columns_, first_column * kCellSize, (last_column + 1) * kCellSize);
  const auto [y0, y1] = Taking(nearest_rows_, first_row * kCellSize, (last_row + 1) * kCellSize);
  const PixelRect area = UpdateIndices(vga, PixelRect{x0, y0, x1 - x0, y1 - y0});
  if (!area.empty()) changes.Redrawn(area);
}

void PicturePipeline::MoveIndices(const Vga& vga, const TextScroll& scroll,
                                  PictureChanges& changes) {
  const int row_height = layout_.height / kCellRows;
  const int y = scroll.top * row_height;
  const int end = (scroll.bottom + 1) * row_height;
  const int distance = scroll.lines * row_height;
  const auto pitch = static_cast<std::ptrdiff_t>(layout_.width);
  std::copy(indices_.begin() + (y + distance) * pitch, indices_.begin() + end * pitch,
            indices_.begin() + y * pitch);
  // The rows left at the bottom, as the framebuffer has them now: what
  // changed there since is compared again after every move.
  index_fresh_ = PixelRect{0, end - distance, layout_.width, distance};
  UpdateIndices(vga, index_fresh_);
  index_copy_ = ScaledCopy{y, end - distance - y, distance};
  ScaledScroll moved;
  moved.y = index_copy_.y;
  moved.height = index_copy_.height;
  moved.distance = distance;
  moved.redrawn = {index_fresh_, PixelRect{}};
  moved.copies = {&index_copy_, 1};
  moved.fresh = {&index_fresh_, 1};
  changes.Moved(moved);
}

PixelRect PicturePipeline::UpdateIndices(const Vga& vga, PixelRect area) {
  const std::uint8_t* pixels = vga.pixels().data();
  int x0 = area.x + area.width;
  int x1 = area.x;
  int y0 = area.y + area.height;
  int y1 = area.y;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const std::uint8_t* source =
        pixels +
        static_cast<std::ptrdiff_t>(nearest_rows_[static_cast<std::size_t>(y)]) * kScreenWidth;
    std::uint8_t* out = indices_.data() + static_cast<std::ptrdiff_t>(y) * layout_.width;
    bool changed = false;
    for (int x = area.x; x < area.x + area.width; ++x) {
      const std::uint8_t index = source[nearest_columns_[static_cast<std::size_t>(x)]];
      if (out[x] == index) continue;
      out[x] = index;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      changed = true;
    }
    if (!changed) continue;
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  if (y1 <= y0) return {};
  return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace velmox::platform
