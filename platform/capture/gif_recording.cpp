#include "platform/capture/gif_recording.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace velmox::platform {

namespace {

// GIF's delays: two bytes of hundredths.
constexpr std::int64_t kLongestDelay = 0xFFFF;
// How often a frame's time on screen is brought up to date without a new
// frame, in hundredths: a run killed while the picture stands still (at the
// title) leaves its last frame at most this much short.
constexpr std::int64_t kSettleEvery = 100;
constexpr std::uint8_t kTrailer = 0x3B;
// The graphic control block: "do not dispose" (each frame is drawn on the
// last), no transparency; its delay the two bytes after the introducer,
// the label, the length and the flags.
constexpr int kDisposeNone = 1 << 2;
constexpr std::size_t kDelayInBlock = 4;
// The cell shapes whose frames are kept: the 256 glyphs of the font, with
// room for more.
constexpr std::size_t kCellShapesKept = 1024;
// A kept cell's frame: the graphic control block (introducer, label, its
// length, flags, delay, transparent index, terminator), then the image
// descriptor (separator, left, top, width and height in two bytes each,
// low first; the flags of a local table of two colours), then that table.
constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kControlLabel = 0xF9;
constexpr std::size_t kCellDescriptor = 8;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTwoColourTable = 0x80;
constexpr std::size_t kCellColours = kCellDescriptor + 10;
// The pixel aspect byte of a 320 x 200 picture: (38 + 15) / 64, nearest to 5:6.
constexpr GifByteType kFramebufferAspect = 38;

int GatherOutput(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* recording = static_cast<GifRecording*>(gif->UserData);
  return recording->Gather(bytes, length) ? length : 0;
}

// A giflib colour map of `palette`; null only when memory runs out.
ColorMapObject* ColourMapOf(const KeptPalette& palette) {
  std::array<GifColorType, kDacEntries> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
  }
  return GifMakeMapObject(kDacEntries, colours.data());
}

// A frame's graphic control block, its delay zero until it is known.
bool PutControl(GifFileType* gif) {
  const std::array<GifByteType, 4> control = {kDisposeNone, 0, 0, 0};
  return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(control.size()),
                          control.data()) == GIF_OK;
}

}  // namespace

GifRecording::GifRecording(PictureSize size, std::span<const DacEntry, kDacEntries> palette)
    : size_(size), file_palette_(PaletteOf(palette)) {}

GifRecording::~GifRecording() {
  if (gif_ != nullptr) {
    // giflib writes its trailer to the gathered bytes, which the file has already.
    int error = 0;
    EGifCloseFile(gif_, &error);
  }
  if (fd_ >= 0) close(fd_);
}

bool GifRecording::Gather(const std::uint8_t* bytes, int length) {
  try {
    gathered_.insert(gathered_.end(), bytes, bytes + length);
    return true;
  } catch (const std::bad_alloc&) {
    gather_failed_ = true;
    return false;
  }
}

std::string GifRecording::Open(const std::string& path) {
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ < 0) return std::strerror(errno);
  struct stat status {};
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return "not a regular file";
  int error = 0;
  gif_ = EGifOpen(this, GatherOutput, &error);
  if (gif_ == nullptr) return GifErrorString(error);
  EGifSetGifVersion(gif_, true);
  const PixelRect whole = WholePicture(size_);
  ColorMapObject* map = ColourMapOf(file_palette_);
  if (map == nullptr) throw std::bad_alloc();
  gif_->AspectByte = size_ == PictureSize::kFramebuffer ? kFramebufferAspect : 0;
  const int put = EGifPutScreenDesc(gif_, whole.width, whole.height, 8, 0, map);
  GifFreeMapObject(map);
  if (put != GIF_OK) return GifErrorString(gif_->Error);
  // Decoders want a frame: until the picture comes, one black pixel, for no time.
  GifByteType black = 0;
  if (!PutControl(gif_) || EGifPutImageDesc(gif_, 0, 0, 1, 1, false, nullptr) != GIF_OK ||
      EGifPutLine(gif_, &black, 1) != GIF_OK) {
    return GifErrorString(gif_->Error);
  }
  if (gather_failed_) throw std::bad_alloc();
  gathered_.push_back(kTrailer);
  const bool written = WriteAt(gathered_.data(), gathered_.size(), 0);
  if (!written) return std::strerror(errno);
  end_ = static_cast<std::int64_t>(gathered_.size());
  gathered_.clear();
  return {};
}

std::int64_t GifRecording::HundredthsAt(Host::Clock::time_point now) const {
  return std::chrono::floor<std::chrono::duration<std::int64_t, std::centi>>(now - start_).count();
}

std::string GifRecording::Shown(const Vga& vga, Host::Clock::time_point now) {
  if (gif_ == nullptr || !error_.empty()) {
    if (error_.empty() || error_told_) return {};
    error_told_ = true;
    return "cannot record: " + error_;
  }
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  stopped_ = false;
  const std::int64_t hundredths = HundredthsAt(now);
  const bool unchanged =
      seen_version_ == vga.version() && seen_dac_version_ == vga.dac_version() && frames_ > 0;
  if (unchanged) {
    if (hundredths - settled_ >= kSettleEvery) Settle(hundredths);
  } else {
    // Only the rows of the cells drawn since the last look can differ.
    const auto [first, end] = frames_ == 0 || seen_dac_version_ != vga.dac_version()
                                  ? std::pair(0, kScreenHeight)
                                  : vga.RowsChangedSince(seen_version_, /*moved=*/true);
    seen_version_ = vga.version();
    seen_dac_version_ = vga.dac_version();
    // A time on screen too long for one frame: filler frames of the old picture.
    if (hundredths - frame_at_ > kLongestDelay) Settle(hundredths);
    const auto change = changes_.Look(vga.pixels(), vga.dac(), first, end);
    if (change && error_.empty()) WriteFrame(change->rect, hundredths);
  }
  if (error_.empty()) return {};
  error_told_ = true;
  return "cannot record: " + error_;
}

void GifRecording::Stopped(Host::Clock::time_point now) {
  if (gif_ == nullptr || !error_.empty() || !started_ || stopped_) return;
  stopped_ = true;
  Settle(HundredthsAt(now));
}

void GifRecording::SetDelay(std::int64_t delay) {
  last_frame_[kDelayInBlock] = static_cast<std::uint8_t>(delay & 0xFF);
  last_frame_[kDelayInBlock + 1] = static_cast<std::uint8_t>(delay >> 8);
}

void GifRecording::Settle(std::int64_t hundredths) {
  if (delay_offset_ < 0) return;
  // The picture stays on longer than one frame can say: the same pixel
  // again, as frames that take the time on.
  while (hundredths - frame_at_ > kLongestDelay) {
    if (!WriteFrame({0, 0, 1, 1}, frame_at_ + kLongestDelay, /*filler=*/true)) return;
  }
  SetDelay(hundredths - frame_at_);
  if (!WriteAt(&last_frame_[kDelayInBlock], 2, delay_offset_)) {
    Fail(errno);
    return;
  }
  settled_ = hundredths;
}

std::optional<GifRecording::TwoColourCell> GifRecording::CellOf(PixelRect rect) const {
  const int column = rect.x / kCellSize;
  const int row = rect.y / kCellSize;
  if ((rect.x + rect.width - 1) / kCellSize != column ||
      (rect.y + rect.height - 1) / kCellSize != row) {
    return std::nullopt;
  }
  TwoColourCell cell{{column * kCellSize, row * kCellSize, kCellSize, kCellSize}, {}, 0};
  const auto pixels = changes_.pixels();
  const auto at = [&](int y, int x) {
    return pixels[(static_cast<std::size_t>(cell.rect.y + y) * kScreenWidth) +
                  static_cast<std::size_t>(cell.rect.x + x)];
  };
  cell.colours = {at(0, 0), at(0, 0)};
  bool second = false;
  for (int y = 0; y < kCellSize; ++y) {
    for (int x = 0; x < kCellSize; ++x) {
      const std::uint8_t index = at(y, x);
      if (index == cell.colours[0]) continue;
      if (!second) {
        cell.colours[1] = index;
        second = true;
      } else if (index != cell.colours[1]) {
        return std::nullopt;
      }
      cell.shape |= std::uint64_t{1} << ((y * kCellSize) + x);
    }
  }
  return cell;
}

std::array<PaletteColour, 2> GifRecording::ColoursOf(const TwoColourCell& cell) const {
  const auto dac = changes_.dac();
  std::array<PaletteColour, 2> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const DacEntry& entry = dac[cell.colours[i]];
    colours[i] = {EightBitComponent(entry.red), EightBitComponent(entry.green),
                  EightBitComponent(entry.blue)};
  }
  return colours;
}

bool GifRecording::PutCell(const TwoColourCell& cell) {
  std::array<GifColorType, 2> colours{};
  const std::array<PaletteColour, 2> cell_colours = ColoursOf(cell);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = {cell_colours[i].red, cell_colours[i].green, cell_colours[i].blue};
  }
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  if (map == nullptr) throw std::bad_alloc();
  const PixelRect scaled = Scaled(cell.rect, size_);
  const bool described =
      EGifPutImageDesc(gif_, scaled.x, scaled.y, scaled.width, scaled.height, false, map) == GIF_OK;
  GifFreeMapObject(map);
  if (!described) return false;
  // The cell's pixels as the indices of its two colours.
  IndicesInto(changes_.pixels(), cell.rect, size_, indices_);
  for (std::uint8_t& index : indices_) index = index == cell.colours[0] ? 0 : 1;
  return EGifPutLine(gif_, indices_.data(), static_cast<int>(indices_.size())) == GIF_OK;
}

void GifRecording::KeepCell(const TwoColourCell& cell) {
  if (cell_frames_.size() >= kCellShapesKept) return;
  // Kept only as the layout below expects it: giflib's graphic control
  // block, then the image descriptor of the cell with its table of two.
  const PixelRect scaled = Scaled(cell.rect, size_);
  const auto word = [&](std::size_t at) {
    return gathered_[kCellDescriptor + at] | (gathered_[kCellDescriptor + at + 1] << 8);
  };
  if (gathered_.size() <= kCellColours + 6 || gathered_[0] != kExtensionIntroducer ||
      gathered_[1] != kControlLabel || gathered_[kCellDescriptor] != kImageSeparator ||
      word(5) != scaled.width || word(7) != scaled.height ||
      gathered_[kCellDescriptor + 9] != kTwoColourTable) {
    return;
  }
  cell_frames_.emplace(cell.shape, gathered_);
}

void GifRecording::PlaceCell(const TwoColourCell& cell) {
  const PixelRect scaled = Scaled(cell.rect, size_);
  const auto put_word = [&](std::size_t at, int value) {
    gathered_[kCellDescriptor + at] = static_cast<std::uint8_t>(value & 0xFF);
    gathered_[kCellDescriptor + at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  put_word(1, scaled.x);
  put_word(3, scaled.y);
  std::size_t at = kCellColours;
  for (const PaletteColour& colour : ColoursOf(cell)) {
    gathered_[at++] = colour.red;
    gathered_[at++] = colour.green;
    gathered_[at++] = colour.blue;
  }
}

bool GifRecording::PutRect(PixelRect rect) {
  const KeptPalette palette = PaletteOf(changes_.dac());
  ColorMapObject* map = nullptr;
  if (palette != file_palette_) {
    map = ColourMapOf(palette);
    if (map == nullptr) throw std::bad_alloc();
  }
  const PixelRect scaled = Scaled(rect, size_);
  IndicesInto(changes_.pixels(), rect, size_, indices_);
  const bool put = EGifPutImageDesc(gif_, scaled.x, scaled.y, scaled.width, scaled.height, false,
                                    map) == GIF_OK &&
                   EGifPutLine(gif_, indices_.data(), static_cast<int>(indices_.size())) == GIF_OK;
  if (map != nullptr) GifFreeMapObject(map);
  return put;
}

bool GifRecording::WriteFrame(PixelRect rect, std::int64_t hundredths, bool filler) {
  gathered_.clear();
  const std::optional<TwoColourCell> cell = filler ? std::nullopt : CellOf(rect);
  const auto known = cell ? cell_frames_.find(cell->shape) : cell_frames_.end();
  if (known != cell_frames_.end()) {
    // The frame giflib made of this shape before, put in this cell's place
    // and colours.
    gathered_.assign(known->second.begin(), known->second.end());
    PlaceCell(*cell);
  } else {
    const bool put = PutControl(gif_) && (cell ? PutCell(*cell) : PutRect(rect));
    if (!put || gather_failed_) {
      if (gather_failed_) throw std::bad_alloc();
      Fail(ENOMEM);
      return false;
    }
    if (cell) KeepCell(*cell);
  }
  gathered_.push_back(kTrailer);
  // In one write over the old trailer: the frame and a trailer of its own,
  // after the last frame's time on screen and the bytes between, already
  // there. A write that fails part of the way is taken back below.
  bool written = false;
  if (delay_offset_ >= 0) {
    SetDelay(hundredths - frame_at_);
    joined_.assign(last_frame_.begin() + kDelayInBlock, last_frame_.end());
    joined_.insert(joined_.end(), gathered_.begin(), gathered_.end());
    written = WriteAt(joined_.data(), joined_.size(), delay_offset_);
  } else {
    written = WriteAt(gathered_.data(), gathered_.size(), end_ - 1);
  }
  if (!written) {
    const int error = errno;
    // What the disk took goes again, and the old trailer ends the file: its
    // byte is on the disk already, so it can be written on a full one.
    const std::uint8_t trailer = kTrailer;
    if (ftruncate(fd_, end_) != 0 || !WriteAt(&trailer, 1, end_ - 1)) {
      // Nothing more can be done; what came before the frame still plays.
    }
    Fail(error);
    return false;
  }
  const std::int64_t frame_offset = end_ - 1;  // where the old trailer was
  end_ += static_cast<std::int64_t>(gathered_.size()) - 1;
  gathered_.pop_back();
  last_frame_.swap(gathered_);
  delay_offset_ = frame_offset + static_cast<std::int64_t>(kDelayInBlock);
  frame_at_ = settled_ = hundredths;
  ++frames_;
  return true;
}

bool GifRecording::WriteAt(const std::uint8_t* bytes, std::size_t length, std::int64_t offset) {
  while (length > 0) {
    const ssize_t done = pwrite(fd_, bytes, length, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = ENOSPC;
      return false;
    }
    bytes += done;
    length -= static_cast<std::size_t>(done);
    offset += done;
  }
  return true;
}

void GifRecording::Fail(int error_number) {
  if (error_.empty()) error_ = std::strerror(error_number);
}

}  // namespace velmox::platform
