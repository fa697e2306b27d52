#include "platform/terminal/picture.h"

#include <algorithm>
#include <cstring>

#include "platform/picture_layout.h"
#include "platform/terminal/escape.h"
#include "platform/terminal/sixel.h"

namespace velmox::platform {

namespace {

// The darkest DAC entry, for the black around the picture in a sixel
// image, whose colours are the DAC's: the first black one where there is one.
std::uint8_t DarkestEntry(std::span<const DacEntry, kDacEntries> dac) {
  int best = 0;
  // DAC components have six bits, so the largest sum is 3 * 63 = 189 and entry 0 always beats this
  // start value. The strict comparison below keeps the lowest index among equals.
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

}  // namespace

std::optional<PictureRoom> PictureRoomOf(TerminalSize size, int cell_width, int cell_height,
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
  return PictureRoom{.width = columns * cell_width,
                     .height = rows * cell_height,
                     .cell_width = cell_width,
                     .cell_height = cell_height,
                     .whole_character_rows = true};
}

namespace {

// `layout` on the terminal's cells: padded to whole cells, centred on the
// whole terminal above its bottom row.
PicturePlacement OnCells(const PictureLayout& layout, TerminalSize size, int cell_width,
                         int cell_height) {
  PicturePlacement placement;
  placement.width = layout.width;
  placement.height = layout.height;
  placement.prescale_x = layout.prescale_x;
  placement.prescale_y = layout.prescale_y;
  const int image_columns = CellsCovering(layout.width, cell_width);
  const int image_rows = CellsCovering(layout.height, cell_height);
  placement.image_width = image_columns * cell_width;
  placement.image_height = image_rows * cell_height;
  placement.column = (size.columns - image_columns) / 2;
  placement.row = (size.rows - 1 - image_rows) / 2;
  return placement;
}

// The least picture holds the least composed one, so a terminal that shows
// a picture at all can show it composed.
static_assert(kLeastPictureWidth >= kComposedStepWidth &&
              kLeastPictureHeight >= kComposedStepHeight);

}  // namespace

std::optional<PicturePlacement> PlacePicture(TerminalSize size, int cell_width, int cell_height,
                                             ImageLimit limit) {
  const auto room = PictureRoomOf(size, cell_width, cell_height, limit);
  if (!room) return std::nullopt;
  const PictureLayout layout = LayoutPicture(*room);
  if (layout.width < kLeastPictureWidth || layout.height < kLeastPictureHeight) {
    return std::nullopt;
  }
  return OnCells(layout, size, cell_width, cell_height);
}

std::optional<PicturePlacement> PlaceComposedPicture(TerminalSize size, int cell_width,
                                                     int cell_height, ImageLimit limit) {
  const auto sharp = PlacePicture(size, cell_width, cell_height, limit);
  if (!sharp) return std::nullopt;
  const auto layout = ComposedLayout(sharp->width, sharp->height);
  if (!layout) return std::nullopt;
  return OnCells(*layout, size, cell_width, cell_height);
}

// What the picture pipeline tells, to the renderer's terminal.
class PictureRenderer::Sender final : public PictureChanges {
 public:
  Sender(PictureRenderer& renderer, const Vga& vga, std::string& out)
      : renderer_(renderer), vga_(vga), out_(out) {}

  void Everything() override { renderer_.DrawAll(vga_, out_); }
  void Moved(const ScaledScroll& moved) override { renderer_.SendMove(moved, out_); }
  void Redrawn(PixelRect area) override {
    if (renderer_.protocol_ == GraphicsProtocol::kKitty) {
      renderer_.SendKitty(area, out_);
    } else {
      renderer_.SendSixel(vga_, area, out_);
    }
  }

 private:
  PictureRenderer& renderer_;
  const Vga& vga_;
  std::string& out_;
};

namespace {

bool Composes(GraphicsProtocol protocol, bool kitty_frames, bool kitty_compose) {
  return protocol == GraphicsProtocol::kKitty && kitty_frames && kitty_compose;
}

PicturePixels PixelsFor(GraphicsProtocol protocol, bool composes) {
  return protocol == GraphicsProtocol::kKitty && !composes ? PicturePixels::kColours
                                                           : PicturePixels::kIndices;
}

// kitty moves the rows it shows when it can edit its image; a sixel image
// cannot move, and a kitty terminal without frames has its small images
// over the picture, which cannot either: it starts again. A composed
// picture follows the scrolls itself.
ScrollFollowing FollowingFor(GraphicsProtocol protocol, bool kitty_frames, bool composes) {
  if (protocol != GraphicsProtocol::kKitty || composes) return ScrollFollowing::kRedraw;
  return kitty_frames ? ScrollFollowing::kMove : ScrollFollowing::kRestart;
}

}  // namespace

PictureRenderer::PictureRenderer(GraphicsProtocol protocol, int cell_width, int cell_height,
                                 bool kitty_frames, bool kitty_compose, ImageLimit limit)
    : protocol_(protocol),
      kitty_frames_(kitty_frames),
      kitty_compose_(Composes(protocol, kitty_frames, kitty_compose)),
      limit_(limit),
      cell_width_(cell_width),
      cell_height_(cell_height),
      picture_(PixelsFor(protocol, kitty_compose_),
               FollowingFor(protocol, kitty_frames, kitty_compose_)) {
  if (protocol_ == GraphicsProtocol::kSixel && (limit_.width <= 0 || limit_.height <= 0)) {
    limit_ = ImageLimit{kDefaultSixelSide, kDefaultSixelSide};
  }
}

void PictureRenderer::Invalidate() {
  picture_.Invalidate();
  if (composed_) composed_->Invalidate();
}

void PictureRenderer::SetCellSize(int cell_width, int cell_height) {
  if (cell_width == cell_width_ && cell_height == cell_height_) return;
  cell_width_ = cell_width;
  cell_height_ = cell_height;
  Invalidate();
}

// Empty for sixel, where DrawAll relies on the screen clear that follows.
std::string_view PictureRenderer::Removal() const {
  return protocol_ == GraphicsProtocol::kKitty ? KittyDelete() : std::string_view();
}

void PictureRenderer::Place(const PicturePlacement& placement, const PictureRoom& room) {
  // What can fail first; the renderer changes only once all of it is there.
  if (kitty_compose_) {
    if (!packer_) packer_.emplace();
    ComposedPicture composed;
    composed.SetLayout(LayoutPicture(room));
    picture_.SetRoom(room);
    composed_ = std::move(composed);
  } else if (protocol_ == GraphicsProtocol::kKitty) {
    if (!packer_) packer_.emplace();
    picture_.SetRoom(room);
  } else {
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(placement.image_width) *
                                      static_cast<std::size_t>(placement.image_height));
    picture_.SetRoom(room);
    indices_.swap(indices);
  }
  placement_ = placement;
  picture_.Invalidate();
}

std::optional<std::pair<PicturePlacement, PictureRoom>> PictureRenderer::Fit(
    TerminalSize size) const {
  if (kitty_compose_) {
    const auto placement = PlaceComposedPicture(size, cell_width_, cell_height_, limit_);
    if (!placement) return std::nullopt;
    // The room is the picture itself.
    return std::pair{*placement, PictureRoom{.width = placement->width,
                                             .height = placement->height,
                                             .cell_width = cell_width_,
                                             .cell_height = cell_height_,
                                             .whole_character_rows = true}};
  }
  const auto room = PictureRoomOf(size, cell_width_, cell_height_, limit_);
  const auto placement = PlacePicture(size, cell_width_, cell_height_, limit_);
  if (!room || !placement) return std::nullopt;
  return std::pair{*placement, *room};
}

bool PictureRenderer::Render(const Vga& vga, TerminalSize size, std::string& out) {
  const auto fit = Fit(size);
  if (!fit) {
    Invalidate();
    return false;
  }
  const auto& [placement, room] = *fit;
  if (placement != placement_ || (protocol_ == GraphicsProtocol::kKitty && !packer_) ||
      (kitty_compose_ && !composed_)) {
    Place(placement, room);
  }
  // A sixel terminal keeps only so many images: past them, all of it again.
  if (protocol_ != GraphicsProtocol::kKitty && sixel_images_ >= kMostSixelImages) {
    picture_.Invalidate();
  }
  Sender sender(*this, vga, out);
  if (!composed_) {
    picture_.Take(vga, sender);
    return true;
  }
  // The composed picture follows the adapter itself, and the pipeline
  // draws all of it when it cannot. What throws leaves it to be drawn
  // anew, as the pipeline's own steps do.
  try {
    if (!composed_->Follow(*packer_, picture_, vga, out)) {
      picture_.Invalidate();
      picture_.Take(vga, sender);
    }
  } catch (...) {
    composed_->Invalidate();
    throw;
  }
  return true;
}

PixelView PictureRenderer::Image() const {
  return PixelView{picture_.rows(), placement_.width, placement_.height};
}

void PictureRenderer::DrawAll(const Vga& vga, std::string& out) {
  std::string image(Removal());
  image += kBlackScreen;
  next_patch_id_ = 2;
  MoveTo(0, 0, image);
  if (composed_) {
    composed_->TakeAll(picture_, vga);
    AppendKittyImage(*packer_, composed_->Colours(), placement_.image_width,
                     placement_.image_height, image);
    composed_->AppendSheet(*packer_, picture_, vga, image);
  } else if (protocol_ == GraphicsProtocol::kKitty) {
    AppendKittyImage(*packer_, Image(), placement_.image_width, placement_.image_height, image);
  } else {
    padding_index_ = DarkestEntry(vga.dac());
    sixel_images_ = 0;
    std::fill(indices_.begin(), indices_.end(), padding_index_);
    CopyIndices(PixelRect{0, 0, placement_.width, placement_.height});
    AppendSixelImage(IndexView{indices_.data(), placement_.image_width},
                     PixelRect{0, 0, placement_.image_width, placement_.image_height}, vga.dac(),
                     image);
  }
  out += image;
}

void PictureRenderer::SendMove(const ScaledScroll& moved, std::string& out) {
  // The shown image's rows move; what that leaves wrong is sent.
  if (moved.height > 0) SendKitty(PixelRect{0, moved.y, placement_.width, moved.height}, out);
  for (const PixelRect& area : moved.redrawn) SendKitty(area, out);
}

void PictureRenderer::SendKitty(PixelRect area, std::string& out) {
  if (area.empty()) return;
  if (kitty_frames_) {
    AppendKittyEdit(*packer_, Image(), area, out);
    return;
  }
  // Konsole forgets a patch once later ones cover every cell it touches, so
  // a patch carries the whole of those cells: what covers it carries its
  // pixels too.
  const PixelRect cells = CellsAround(area);
  const PixelRect patch{cells.x, cells.y, std::min(cells.width, placement_.width - cells.x),
                        std::min(cells.height, placement_.height - cells.y)};
  MoveTo(patch.x, patch.y, out);
  AppendKittyPatch(*packer_, Image(), patch, next_patch_id_++, out);
}

PixelRect PictureRenderer::CellsAround(PixelRect area) const {
  const int cx0 = area.x / cell_width_ * cell_width_;
  const int cy0 = area.y / cell_height_ * cell_height_;
  const int cx1 = CellsCovering(area.x + area.width, cell_width_) * cell_width_;
  const int cy1 = CellsCovering(area.y + area.height, cell_height_) * cell_height_;
  return PixelRect{cx0, cy0, cx1 - cx0, cy1 - cy0};
}

void PictureRenderer::SendSixel(const Vga& vga, PixelRect area, std::string& out) {
  CopyIndices(area);
  // A sixel image starts at the top left of a cell: the rectangle grows to
  // the cells it touches.
  const PixelRect rect = CellsAround(area);
  MoveTo(rect.x, rect.y, out);
  AppendSixelImage(IndexView{indices_.data(), placement_.image_width}, rect, vga.dac(), out);
  ++sixel_images_;
}

void PictureRenderer::CopyIndices(PixelRect area) {
  for (int y = area.y; y < area.y + area.height; ++y) {
    const std::uint8_t* row = picture_.index_row(y);
    std::copy(row + area.x, row + area.x + area.width,
              indices_.begin() + static_cast<std::ptrdiff_t>(y) * placement_.image_width + area.x);
  }
}

// Takes image pixels and rounds down to the cell that holds them; the sequence counts from 1. With
// placement row 5, y = 40 and cells 20 high, the row sent is 5 + 2 + 1 = 8.
void PictureRenderer::MoveTo(int x, int y, std::string& out) const {
  AppendCsi({placement_.row + y / cell_height_ + 1, placement_.column + x / cell_width_ + 1}, 'H',
            out);
}

}  // namespace velmox::platform
