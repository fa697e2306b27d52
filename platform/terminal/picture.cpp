#include "platform/terminal/picture.h"

#include <algorithm>
#include <cstring>

#include "platform/terminal/escape.h"
#include "platform/terminal/sixel.h"

namespace velmox::platform {

namespace {

// The picture is as many pixels high as a multiple of this (the character rows).
constexpr int kRowsOfCells = kCellRows;
// Whole 5 x 6 blocks of 1600 x 1200 when they fill at least nine tenths of
// the width the largest picture would have, as in the window.
constexpr int kBlockWidth = 5;
constexpr int kBlockHeight = 6;
constexpr int kWholeBlockShare = 9;
// The cells around the picture: black (xterm colour 16), then the default pen.
constexpr std::string_view kBlackScreen = "\x1b[0;48;5;16m\x1b[2J\x1b[0m";
// The text window scrolls rows 1 to 24: 192 pixel rows of which 184 move.
constexpr int kScrollingRows = (kCellRows - 1) * kCellSize;
constexpr int kMovedRows = kScrollingRows - kCellSize;

int Nearest(const ScaleTap& tap) { return tap.weight < kFullBlend / 2 ? tap.first : tap.second; }

// The bounding rectangle of the pixels of `area` where `now` and `shown`
// differ, both `pitch` wide.
template <typename Pixel>
PixelRect Differences(const Pixel* now, const Pixel* shown, int pitch, ScaledArea area) {
  int x0 = area.x + area.width;
  int x1 = area.x;
  int y0 = area.y + area.height;
  int y1 = area.y;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const Pixel* a = now + static_cast<std::ptrdiff_t>(y) * pitch;
    const Pixel* b = shown + static_cast<std::ptrdiff_t>(y) * pitch;
    int first = area.x;
    const int end = area.x + area.width;
    while (first < end && a[first] == b[first]) ++first;
    if (first == end) continue;
    int last = end - 1;
    while (a[last] == b[last]) --last;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last + 1);
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  if (y1 <= y0) return {};
  return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

template <typename Pixel>
void CopyRect(const Pixel* from, Pixel* to, int pitch, PixelRect rect) {
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const auto offset = static_cast<std::ptrdiff_t>(y) * pitch + rect.x;
    std::copy_n(from + offset, rect.width, to + offset);
  }
}

}  // namespace

std::optional<PicturePlacement> PlacePicture(TerminalSize size, int cell_width, int cell_height) {
  if (cell_width <= 0 || cell_height <= 0 || size.columns <= 0 || size.rows <= 1) {
    return std::nullopt;
  }
  const int room_width = size.columns * cell_width;
  const int room_height = (size.rows - 1) * cell_height;
  PicturePlacement placement;
  const int blocks = std::min(room_width / (kScreenWidth * kBlockWidth),
                              room_height / (kScreenHeight * kBlockHeight));
  const int largest_width = std::min(room_width, room_height * 4 / 3);
  if (blocks >= 1 && blocks * kScreenWidth * kBlockWidth * 10 >= largest_width * kWholeBlockShare) {
    placement.width = blocks * kScreenWidth * kBlockWidth;
    placement.height = blocks * kScreenHeight * kBlockHeight;
    placement.prescale_x = blocks * kBlockWidth;
    placement.prescale_y = blocks * kBlockHeight;
  } else {
    placement.height = std::min(room_height, room_width * 3 / 4);
    const int whole_rows = placement.height / kRowsOfCells * kRowsOfCells;
    if (whole_rows >= kLeastPictureHeight) placement.height = whole_rows;
    placement.width = std::min(room_width, (placement.height * 4 + 1) / 3);
    placement.prescale_x = (placement.width + kScreenWidth - 1) / kScreenWidth;
    placement.prescale_y = (placement.height + kScreenHeight - 1) / kScreenHeight;
  }
  if (placement.width < kLeastPictureWidth || placement.height < kLeastPictureHeight) {
    return std::nullopt;
  }
  placement.column = (room_width - placement.width) / 2 / cell_width;
  placement.row = (room_height - placement.height) / 2 / cell_height;
  return placement;
}

PictureRenderer::PictureRenderer(GraphicsProtocol protocol, int cell_width, int cell_height,
                                 bool kitty_frames, bool kitty_compose)
    : protocol_(protocol),
      kitty_frames_(kitty_frames),
      kitty_compose_(kitty_frames && kitty_compose),
      cell_width_(cell_width),
      cell_height_(cell_height) {}

void PictureRenderer::SetCellSize(int cell_width, int cell_height) {
  if (cell_width == cell_width_ && cell_height == cell_height_) return;
  cell_width_ = cell_width;
  cell_height_ = cell_height;
  valid_ = false;
}

std::string_view PictureRenderer::Removal() const {
  return protocol_ == GraphicsProtocol::kKitty ? KittyDelete() : std::string_view();
}

bool PictureRenderer::Render(const Vga& vga, TerminalSize size, std::string& out) {
  const auto placement = PlacePicture(size, cell_width_, cell_height_);
  if (!placement) {
    valid_ = false;
    return false;
  }
  if (!valid_ || *placement != placement_) {
    if (*placement != placement_ || scaler_.width() != placement->width) {
      placement_ = *placement;
      scaler_.SetSize(placement_.width, placement_.height, placement_.prescale_x,
                      placement_.prescale_y);
    }
    DrawAll(vga, out);
    return true;
  }
  const bool kitty = protocol_ == GraphicsProtocol::kKitty;
  if (kitty && !kitty_frames_ && Scrolled(vga)) {
    // The small images over the picture cannot move with it.
    DrawAll(vga, out);
    return true;
  }
  const bool moved =
      kitty && kitty_compose_ && placement_.height % kRowsOfCells == 0 && Scrolled(vga);
  ScaledArea area = scaler_.Update(vga.pixels(), vga.dac());
  const auto dac = vga.dac();
  // A new DAC changes the colours of every sixel image already drawn.
  const bool all = !std::equal(dac.begin(), dac.end(), shown_dac_.begin());
  if (all) area = ScaledArea{0, 0, placement_.width, placement_.height};
  if (moved) {
    const int row_height = placement_.height / kRowsOfCells;
    const int moved_height = placement_.height * kMovedRows / kScreenHeight;
    AppendKittyMove(PixelRect{0, row_height, placement_.width, moved_height}, 0, 0, out);
    const auto pitch = static_cast<std::ptrdiff_t>(placement_.width);
    std::copy_n(shown_rgb_.begin() + row_height * pitch, moved_height * pitch, shown_rgb_.begin());
  }
  DrawChanges(vga, area, all, out);
  std::copy(vga.pixels().begin(), vga.pixels().end(), shown_pixels_.begin());
  std::copy(dac.begin(), dac.end(), shown_dac_.begin());
  return true;
}

bool PictureRenderer::Scrolled(const Vga& vga) const {
  const std::uint8_t* now = vga.pixels().data();
  const std::size_t moved = static_cast<std::size_t>(kMovedRows) * kScreenWidth;
  return std::memcmp(now,
                     shown_pixels_.data() + static_cast<std::ptrdiff_t>(kCellSize) * kScreenWidth,
                     moved) == 0 &&
         std::memcmp(now, shown_pixels_.data(), moved) != 0;
}

void PictureRenderer::DrawAll(const Vga& vga, std::string& out) {
  out += Removal();
  out += kBlackScreen;
  next_patch_id_ = 2;
  scaler_.Invalidate();
  scaler_.Update(vga.pixels(), vga.dac());
  const auto pixel_count = static_cast<std::size_t>(placement_.width) * placement_.height;
  MoveTo(0, 0, out);
  if (protocol_ == GraphicsProtocol::kKitty) {
    shown_rgb_.assign(scaler_.pixels(), scaler_.pixels() + pixel_count);
    AppendKittyImage(PixelView{scaler_.pixels(), placement_.width}, placement_.width,
                     placement_.height, out);
  } else {
    indices_.assign(pixel_count, 0);
    UpdateIndices(vga, ScaledArea{0, 0, placement_.width, placement_.height});
    shown_indices_ = indices_;
    AppendSixelImage(IndexView{indices_.data(), placement_.width},
                     PixelRect{0, 0, placement_.width, placement_.height}, vga.dac(), out);
  }
  std::copy(vga.pixels().begin(), vga.pixels().end(), shown_pixels_.begin());
  std::copy(vga.dac().begin(), vga.dac().end(), shown_dac_.begin());
  valid_ = true;
}

void PictureRenderer::DrawChanges(const Vga& vga, ScaledArea area, bool all, std::string& out) {
  if (area.empty()) return;
  const int pitch = placement_.width;
  if (protocol_ == GraphicsProtocol::kKitty) {
    const PixelRect rect = Differences(scaler_.pixels(), shown_rgb_.data(), pitch, area);
    if (rect.empty()) return;
    if (kitty_frames_) {
      AppendKittyEdit(PixelView{scaler_.pixels(), pitch}, rect, out);
    } else {
      MoveTo(rect.x, rect.y, out);
      AppendKittyPatch(PixelView{scaler_.pixels(), pitch}, rect, next_patch_id_++,
                       rect.x % cell_width_, rect.y % cell_height_, out);
    }
    CopyRect(scaler_.pixels(), shown_rgb_.data(), pitch, rect);
    return;
  }
  UpdateIndices(vga, area);
  PixelRect rect = all ? area : Differences(indices_.data(), shown_indices_.data(), pitch, area);
  if (rect.empty()) return;
  // A sixel image starts at the top left of a cell: the rectangle grows to
  // the cells it touches.
  const int x0 = rect.x / cell_width_ * cell_width_;
  const int y0 = rect.y / cell_height_ * cell_height_;
  const int x1 =
      std::min(pitch, (rect.x + rect.width + cell_width_ - 1) / cell_width_ * cell_width_);
  const int y1 = std::min(placement_.height,
                          (rect.y + rect.height + cell_height_ - 1) / cell_height_ * cell_height_);
  rect = PixelRect{x0, y0, x1 - x0, y1 - y0};
  MoveTo(rect.x, rect.y, out);
  AppendSixelImage(IndexView{indices_.data(), pitch}, rect, vga.dac(), out);
  CopyRect(indices_.data(), shown_indices_.data(), pitch, rect);
}

void PictureRenderer::UpdateIndices(const Vga& vga, ScaledArea area) {
  const auto& columns = scaler_.column_taps();
  const auto& rows = scaler_.row_taps();
  const std::uint8_t* pixels = vga.pixels().data();
  for (int y = area.y; y < area.y + area.height; ++y) {
    const std::uint8_t* source =
        pixels + static_cast<std::ptrdiff_t>(Nearest(rows[y])) * kScreenWidth;
    std::uint8_t* out = indices_.data() + static_cast<std::ptrdiff_t>(y) * placement_.width;
    for (int x = area.x; x < area.x + area.width; ++x) out[x] = source[Nearest(columns[x])];
  }
}

void PictureRenderer::MoveTo(int x, int y, std::string& out) const {
  AppendCsi({placement_.row + y / cell_height_ + 1, placement_.column + x / cell_width_ + 1}, 'H',
            out);
}

}  // namespace velmox::platform
