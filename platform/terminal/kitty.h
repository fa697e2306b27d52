#pragma once

// The commands of the kitty graphics protocol that show the picture: one
// image (id 1) placed once and then edited in place, its pixels sent as
// zlib-compressed 24-bit RGB in base64 (32-bit RGBA where a frame that is
// never shown needs transparency), in chunks the terminal accepts (an edit
// always in commands of a single chunk); a second, never shown frame of the
// same image serves as scratch space to move rows within the picture
// without sending their pixels again, and a third can be added to compose
// from. Every command asks the terminal not to answer, so nothing comes
// back as input. Pure: each function only appends bytes to a string.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pixel_rect.h"

namespace velmox::platform {

// An image of pixels as 0x??RRGGBB: the picture's rows, `width` x `height`,
// at its top left, and black to its right and below.
struct PixelView {
  std::span<const std::uint32_t* const> rows;
  int width = 0;
  int height = 0;
  std::uint32_t at(int x, int y) const {
    if (x >= width || y >= height) return 0;
    return rows[static_cast<std::size_t>(y)][x];
  }
};

// The zlib stream that packs the pixels, set up once and reset for each
// command, with the buffers it fills. A failed allocation throws
// std::bad_alloc.
class KittyPacker {
 public:
  KittyPacker();
  ~KittyPacker();
  KittyPacker(const KittyPacker&) = delete;
  KittyPacker& operator=(const KittyPacker&) = delete;

  // The bytes of `rect` of `image`, RGB (or RGBA with `alpha`: the pixels'
  // top byte), compressed, in base64.
  const std::string& Pack(const PixelView& image, PixelRect rect, bool alpha = false);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::vector<std::uint8_t> rgb_;
  std::vector<std::uint8_t> packed_;
  std::string encoded_;
};

// Largest base64 payload of one command, as the protocol allows.
inline constexpr std::size_t kKittyChunk = 4096;

// Transmits the whole `width` x `height` image and places it at the cursor
// without moving the cursor; adds the scratch frame.
void AppendKittyImage(KittyPacker& packer, const PixelView& image, int width, int height,
                      std::string& out);
// Where an edit goes: a frame of the image (1, the shown one), and whether
// the pixels carry their alpha (32-bit RGBA) or are opaque (24-bit RGB).
struct KittyTarget {
  int frame = 1;
  bool alpha = false;
};
// Overwrites `rect` of the shown image (or of `target`) with those pixels of
// `image`, in commands that each fit one chunk (a rectangle too large for one
// is sent in pieces).
void AppendKittyEdit(KittyPacker& packer, const PixelView& image, PixelRect rect, std::string& out,
                     KittyTarget target = {});
// The scratch frame that AppendKittyImage adds, and the frame that
// AppendKittyBlankFrame adds after it.
inline constexpr int kKittyScratchFrame = 2;
inline constexpr int kKittyBlankFrame = 3;
// Adds a frame to the image that is never shown, all of it transparent
// black, the next after those there are (kKittyBlankFrame after the image).
void AppendKittyBlankFrame(std::string& out);
// A rectangle of one frame of the image put onto another: the `width` x
// `height` pixels at `from_x`, `from_y` of frame `from` replace those at
// `to_x`, `to_y` of frame `to`, or with `blend` are blended over them by
// their alpha. A width or height of 0 is the whole image's.
struct KittyComposition {
  int from = 1;
  int from_x = 0;
  int from_y = 0;
  int to = 1;
  int to_x = 0;
  int to_y = 0;
  int width = 0;
  int height = 0;
  bool blend = false;
};
void AppendKittyCompose(const KittyComposition& composition, std::string& out);
// Moves the rows [from_y, from_y + height) of the shown image, across its
// whole width, to `to_y` (the two may overlap), through the scratch frame.
void AppendKittyMoveRows(int from_y, int height, int to_y, std::string& out);
// For a terminal that cannot edit a shown image: a new image of `rect` of
// `image` with id `id`, placed over the picture at the top left of the cell
// at the cursor, without moving the cursor.
void AppendKittyPatch(KittyPacker& packer, const PixelView& image, PixelRect rect, int id,
                      std::string& out);
// Deletes every image on the screen and frees their data.
std::string_view KittyDelete();

// Standard base64 with padding.
void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace velmox::platform
