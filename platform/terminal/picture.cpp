#include "platform/terminal/picture.h"

#include <algorithm>
#include <cstring>

#include "platform/picture_layout.h"
#include "platform/terminal/escape.h"
#include "platform/terminal/sixel.h"

namespace velmox::platform {

namespace {

// The cells around the picture: black (xterm colour 16), then the default pen.
constexpr std::string_view kBlackScreen = "\x1b[0;48;5;16m\x1b[2J\x1b[0m";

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

// The darkest DAC entry, for the black around the picture in a sixel
// image, whose colours are the DAC's: the first black one where there is one.
std::uint8_t DarkestEntry(std::span<const DacEntry, kDacEntries> dac) {
  int best = 0;
  int best_sum = 3 * 64;
  for (int n = 0; n < kDacEntries; ++n) {
    const int sum = dac[n].red + dac[n].green + dac[n].blue;
    if (sum < best_sum) {
      best = n;
      best_sum = sum;
    }
  }
  return static_cast<std::uint8_t>(best);
}

ScaledArea Shifted(ScaledArea area, int x, int y) {
  return ScaledArea{area.x + x, area.y + y, area.width, area.height};
}

}  // namespace

std::optional<PicturePlacement> PlacePicture(TerminalSize size, int cell_width, int cell_height,
                                             ImageLimit limit) {
  if (cell_width < 1 || cell_height < 1 || cell_width > kLargestCell ||
      cell_height > kLargestCell || size.columns <= 0 || size.rows <= 1) {
    return std::nullopt;
  }
  // The cells that the image may cover: above the bottom row, within the
  // terminal's limit and the largest image.
  const int limit_width = limit.width > 0 ? limit.width : kLargestImageWidth;
  const int limit_height = limit.height > 0 ? limit.height : kLargestImageHeight;
  const int columns =
      std::min({size.columns, std::min(limit_width, kLargestImageWidth) / cell_width});
  const int rows =
      std::min({size.rows - 1, std::min(limit_height, kLargestImageHeight) / cell_height});
  if (columns <= 0 || rows <= 0) return std::nullopt;
  const PictureLayout layout = LayoutPicture(PictureRoom{.width = columns * cell_width,
                                                         .height = rows * cell_height,
                                                         .cell_width = cell_width,
                                                         .cell_height = cell_height,
                                                         .whole_character_rows = true});
  if (layout.width < kLeastPictureWidth || layout.height < kLeastPictureHeight) {
    return std::nullopt;
  }
  PicturePlacement placement;
  placement.width = layout.width;
  placement.height = layout.height;
  placement.prescale_x = layout.prescale_x;
  placement.prescale_y = layout.prescale_y;
  const int image_columns = CellsCovering(layout.width, cell_width);
  const int image_rows = CellsCovering(layout.height, cell_height);
  placement.image_width = image_columns * cell_width;
  placement.image_height = image_rows * cell_height;
  placement.offset_x = layout.x % cell_width;
  placement.offset_y = layout.y % cell_height;
  // Centred on the whole terminal above its bottom row.
  placement.column = (size.columns - image_columns) / 2;
  placement.row = (size.rows - 1 - image_rows) / 2;
  return placement;
}

PictureRenderer::PictureRenderer(GraphicsProtocol protocol, int cell_width, int cell_height,
                                 bool kitty_frames, bool kitty_compose, ImageLimit limit)
    : protocol_(protocol),
      kitty_frames_(kitty_frames),
      kitty_compose_(kitty_frames && kitty_compose),
      limit_(limit),
      cell_width_(cell_width),
      cell_height_(cell_height) {
  if (protocol_ == GraphicsProtocol::kSixel && (limit_.width <= 0 || limit_.height <= 0)) {
    limit_ = ImageLimit{kDefaultSixelSide, kDefaultSixelSide};
  }
}

void PictureRenderer::SetCellSize(int cell_width, int cell_height) {
  if (cell_width == cell_width_ && cell_height == cell_height_) return;
  cell_width_ = cell_width;
  cell_height_ = cell_height;
  valid_ = false;
}

std::string_view PictureRenderer::Removal() const {
  return protocol_ == GraphicsProtocol::kKitty ? KittyDelete() : std::string_view();
}

void PictureRenderer::Place(const PicturePlacement& placement) {
  // What can fail first; the renderer changes only once all of it is there.
  if (protocol_ == GraphicsProtocol::kKitty) {
    if (!packer_) packer_.emplace();
    if (scaler_.width() != placement.width || scaler_.height() != placement.height) {
      scaler_.SetSize(placement.width, placement.height, placement.prescale_x,
                      placement.prescale_y);
    }
  } else {
    std::vector<int> columns = NearestPixels(kScreenWidth, placement.prescale_x, placement.width);
    std::vector<int> rows = NearestPixels(kScreenHeight, placement.prescale_y, placement.height);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(placement.image_width) *
                                      placement.image_height);
    nearest_columns_.swap(columns);
    nearest_rows_.swap(rows);
    indices_.swap(indices);
  }
  placement_ = placement;
  valid_ = false;
}

bool PictureRenderer::Render(const Vga& vga, TerminalSize size, std::string& out) {
  const auto placement = PlacePicture(size, cell_width_, cell_height_, limit_);
  if (!placement) {
    valid_ = false;
    return false;
  }
  if (*placement != placement_ || (protocol_ == GraphicsProtocol::kKitty && !packer_)) {
    Place(*placement);
  }
  const auto scrolls = valid_ && shown_vga_ == &vga && vga.version() >= shown_version_
                           ? vga.ScrollsSince(shown_version_)
                           : std::nullopt;
  const bool kitty = protocol_ == GraphicsProtocol::kKitty;
  // A new DAC changes the colours of every sixel image already drawn, and a
  // sixel terminal keeps only so many images; the small images over a kitty
  // picture cannot move with a scroll.
  if (!scrolls ||
      (!kitty && (vga.dac_version() > shown_version_ || sixel_images_ >= kMostSixelImages)) ||
      (kitty && !kitty_frames_ && !scrolls->empty())) {
    DrawAll(vga, out);
  } else if (kitty) {
    DrawKitty(vga, *scrolls, out);
  } else {
    DrawSixel(vga, out);
  }
  shown_vga_ = &vga;
  shown_version_ = vga.version();
  return true;
}

PixelView PictureRenderer::Image() const {
  return PixelView{scaler_.rows(), placement_.offset_x, placement_.offset_y, placement_.width,
                   placement_.height};
}

void PictureRenderer::DrawAll(const Vga& vga, std::string& out) {
  valid_ = false;
  std::string image(Removal());
  image += kBlackScreen;
  next_patch_id_ = 2;
  MoveTo(0, 0, image);
  const ScaledArea picture{0, 0, placement_.width, placement_.height};
  if (protocol_ == GraphicsProtocol::kKitty) {
    scaler_.Invalidate();
    scaler_.Update(vga.pixels(), vga.dac());
    AppendKittyImage(*packer_, Image(), placement_.image_width, placement_.image_height, image);
  } else {
    padding_index_ = DarkestEntry(vga.dac());
    sixel_images_ = 0;
    std::fill(indices_.begin(), indices_.end(), padding_index_);
    UpdateIndices(vga, picture);
    AppendSixelImage(IndexView{indices_.data(), placement_.image_width},
                     PixelRect{0, 0, placement_.image_width, placement_.image_height}, vga.dac(),
                     image);
  }
  out += image;
  valid_ = true;
}

void PictureRenderer::DrawKitty(const Vga& vga, std::span<const TextScroll> scrolls,
                                std::string& out) {
  // The scrolls across the whole width move the shown image's rows; what
  // that leaves wrong is sent.
  bool compared_all = false;
  for (const TextScroll& scroll : scrolls) {
    if (scroll.left != 0 || scroll.right != kCellColumns - 1) {
      compared_all = true;
      continue;
    }
    const ScaledScroll moved = scaler_.Scroll(
        scroll.top * kCellSize, (scroll.bottom + 1) * kCellSize, scroll.lines * kCellSize);
    if (moved.height > 0) {
      const ScaledArea band{0, moved.y, placement_.width, moved.height};
      if (kitty_compose_) {
        AppendKittyMove(
            Shifted(ScaledArea{0, moved.y + moved.distance, placement_.width, moved.height},
                    placement_.offset_x, placement_.offset_y),
            placement_.offset_x, placement_.offset_y + moved.y, out);
      } else {
        SendKitty(band, out);
      }
    }
    for (const ScaledArea& area : moved.redrawn) SendKitty(area, out);
  }
  // Then the cells drawn since; where a scroll could not be followed, every
  // cell written or moved.
  auto [first_row, end_row] = vga.RowsChangedSince(shown_version_, compared_all);
  if (vga.dac_version() > shown_version_) {
    first_row = 0;
    end_row = kScreenHeight;
  }
  SendKitty(scaler_.Update(vga.pixels(), vga.dac(), first_row, end_row), out);
}

void PictureRenderer::SendKitty(ScaledArea area, std::string& out) {
  if (area.empty()) return;
  const PixelRect rect = Shifted(area, placement_.offset_x, placement_.offset_y);
  if (kitty_frames_) {
    AppendKittyEdit(*packer_, Image(), rect, out);
    return;
  }
  MoveTo(rect.x, rect.y, out);
  AppendKittyPatch(*packer_, Image(), rect, next_patch_id_++, rect.x % cell_width_,
                   rect.y % cell_height_, out);
}

void PictureRenderer::DrawSixel(const Vga& vga, std::string& out) {
  // The cells written or moved since: a sixel image cannot move.
  int first_row = kCellRows;
  int last_row = -1;
  int first_column = kCellColumns;
  int last_column = -1;
  for (int row = 0; row < kCellRows; ++row) {
    for (int column = 0; column < kCellColumns; ++column) {
      if (vga.cell_version(row, column) <= shown_version_) continue;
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
  PixelRect rect = UpdateIndices(vga, ScaledArea{x0, y0, x1 - x0, y1 - y0});
  if (rect.empty()) return;
  // A sixel image starts at the top left of a cell: the rectangle grows to
  // the cells it touches.
  const int cx0 = rect.x / cell_width_ * cell_width_;
  const int cy0 = rect.y / cell_height_ * cell_height_;
  const int cx1 = CellsCovering(rect.x + rect.width, cell_width_) * cell_width_;
  const int cy1 = CellsCovering(rect.y + rect.height, cell_height_) * cell_height_;
  rect = PixelRect{cx0, cy0, cx1 - cx0, cy1 - cy0};
  MoveTo(rect.x, rect.y, out);
  AppendSixelImage(IndexView{indices_.data(), placement_.image_width}, rect, vga.dac(), out);
  ++sixel_images_;
}

PixelRect PictureRenderer::UpdateIndices(const Vga& vga, ScaledArea area) {
  const std::uint8_t* pixels = vga.pixels().data();
  const int pitch = placement_.image_width;
  int x0 = area.x + area.width;
  int x1 = area.x;
  int y0 = area.y + area.height;
  int y1 = area.y;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const std::uint8_t* source =
        pixels +
        static_cast<std::ptrdiff_t>(nearest_rows_[static_cast<std::size_t>(y)]) * kScreenWidth;
    std::uint8_t* out = indices_.data() +
                        static_cast<std::ptrdiff_t>(y + placement_.offset_y) * pitch +
                        placement_.offset_x;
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
  return Shifted(PixelRect{x0, y0, x1 - x0, y1 - y0}, placement_.offset_x, placement_.offset_y);
}

void PictureRenderer::MoveTo(int x, int y, std::string& out) const {
  AppendCsi({placement_.row + y / cell_height_ + 1, placement_.column + x / cell_width_ + 1}, 'H',
            out);
}

}  // namespace velmox::platform
