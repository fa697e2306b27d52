#pragma once

// The commands of the kitty graphics protocol that show the picture: one
// image (id 1) placed once and then edited in place, its pixels sent as
// zlib-compressed 24-bit RGB in base64, in chunks the terminal accepts (an
// edit always in commands of a single chunk); a
// second, never shown frame of the same image serves as scratch space to move
// a rectangle within the picture without sending its pixels again. Every
// command asks the terminal not to answer, so nothing comes back as input.
// Pure: each function only appends bytes to a string.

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

  // The RGB bytes of `rect` of `image`, compressed, in base64.
  const std::string& Pack(const PixelView& image, PixelRect rect);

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
// Overwrites `rect` of the shown image with those pixels of `image`, in
// commands that each fit one chunk (a rectangle too large for one is sent in
// pieces).
void AppendKittyEdit(KittyPacker& packer, const PixelView& image, PixelRect rect, std::string& out);
// Moves the pixels of `from` to `to_x`, `to_y` within the shown image (the
// rectangles may overlap).
void AppendKittyMove(PixelRect from, int to_x, int to_y, std::string& out);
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
