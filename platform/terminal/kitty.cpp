#include "platform/terminal/kitty.h"

#include <zlib.h>

#include <algorithm>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "platform/host_stop.h"
#include "platform/terminal/escape.h"

namespace velmox::platform {

namespace {

constexpr std::string_view kBase64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The one image, its one placement, and the frame used as scratch space.
constexpr std::string_view kImage = "i=1";

// Most commands carry one character's cell, a few hundred bytes of pixels;
// the largest, a whole picture. Level 2's short hash chains pack them in
// about half the time of the default level, for a little more to send (the
// figures are in bench/README.md). The hash table of 8 K entries (memory
// level 6), cleared for each command, is a quarter of the default's and packs
// as tightly; the 32 KB window holds the row above even in the widest picture.
constexpr int kLevel = 2;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 6;

// ",<name>=<value>" for each pair.
void AppendKeys(std::initializer_list<std::pair<char, int>> pairs, std::string& keys) {
  for (const auto& [name, value] : pairs) {
    keys += ',';
    keys += name;
    keys += '=';
    AppendNumber(value, keys);
  }
}

// "ESC _ G <keys> [; <payload>] ESC \"
void AppendCommand(std::string_view keys, std::string_view payload, std::string& out) {
  out += kApc;
  out += 'G';
  out += keys;
  if (!payload.empty()) {
    out += ';';
    out += payload;
  }
  out += kSt;
}

// The rectangle's pixels, packed, in chunks: the first command carries
// `keys`, the others only whether more follow.
void AppendPixels(KittyPacker& packer, const PixelView& image, PixelRect rect,
                  const std::string& keys, std::string& out) {
  const std::string& encoded = packer.Pack(image, rect);
  std::size_t done = 0;
  do {
    const std::size_t size = std::min(kKittyChunk, encoded.size() - done);
    const bool more = done + size < encoded.size();
    std::string chunk_keys = done == 0 ? keys + ",f=24,o=z,q=2," : std::string("q=2,");
    chunk_keys += more ? "m=1" : "m=0";
    AppendCommand(chunk_keys, std::string_view(encoded).substr(done, size), out);
    done += size;
  } while (done < encoded.size());
}

std::string Keys(std::string_view action) {
  std::string keys = "a=";
  keys += action;
  keys += ',';
  keys += kImage;
  return keys;
}

// Overwrites `rect` of the target frame with the packed pixels in
// `encoded`, which fit one command.
void AppendEditCommand(PixelRect rect, std::string_view encoded, KittyTarget target,
                       std::string& out) {
  std::string keys = Keys("f");
  AppendKeys({{'r', target.frame}}, keys);
  keys += ",X=1";
  AppendKeys({{'x', rect.x}, {'y', rect.y}, {'s', rect.width}, {'v', rect.height}}, keys);
  keys += target.alpha ? ",f=32,o=z,q=2" : ",f=24,o=z,q=2";
  AppendCommand(keys, encoded, out);
}

}  // namespace

struct KittyPacker::Stream {
  z_stream z{};
};

KittyPacker::KittyPacker() : stream_(std::make_unique<Stream>()) {
  if (deflateInit2(&stream_->z, kLevel, Z_DEFLATED, kWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
}

KittyPacker::~KittyPacker() { deflateEnd(&stream_->z); }

const std::string& KittyPacker::Pack(const PixelView& image, PixelRect rect, bool alpha) {
  const std::size_t depth = alpha ? 4 : 3;
  const std::size_t bytes = static_cast<std::size_t>(rect.width) * rect.height * depth;
  rgb_.resize(bytes);
  std::uint8_t* to = rgb_.data();
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    // The picture's pixels of the row, then the black to its right.
    const int inside = y < image.height ? std::clamp(image.width - rect.x, 0, rect.width) : 0;
    if (inside > 0) {
      const std::uint32_t* from = image.rows[static_cast<std::size_t>(y)] + rect.x;
      for (int x = 0; x < inside; ++x) {
        const std::uint32_t pixel = from[x];
        to[0] = static_cast<std::uint8_t>(pixel >> 16);
        to[1] = static_cast<std::uint8_t>(pixel >> 8);
        to[2] = static_cast<std::uint8_t>(pixel);
        if (alpha) to[3] = static_cast<std::uint8_t>(pixel >> 24);
        to += depth;
      }
    }
    const auto black = static_cast<std::size_t>(rect.width - inside) * depth;
    std::fill_n(to, black, std::uint8_t{0});
    to += black;
  }
  z_stream& z = stream_->z;
  if (deflateReset(&z) != Z_OK) {
    throw HostStop(HostStop::Reason::kDisplayFailed, "cannot compress the picture");
  }
  packed_.resize(deflateBound(&z, static_cast<uLong>(bytes)));
  z.next_in = rgb_.data();
  z.avail_in = static_cast<uInt>(bytes);
  z.next_out = packed_.data();
  z.avail_out = static_cast<uInt>(packed_.size());
  const int result = deflate(&z, Z_FINISH);
  if (result == Z_MEM_ERROR) throw std::bad_alloc();
  if (result != Z_STREAM_END) {
    throw HostStop(HostStop::Reason::kDisplayFailed, "cannot compress the picture");
  }
  encoded_.clear();
  AppendBase64(std::span(packed_.data(), packed_.size() - z.avail_out), encoded_);
  return encoded_;
}

void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out) {
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Digits[(group >> shift) & 0x3F];
  }
  const std::size_t left = bytes.size() - i;
  if (left == 0) return;
  std::uint32_t group = std::uint32_t{bytes[i]} << 16;
  if (left == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
  out += kBase64Digits[(group >> 18) & 0x3F];
  out += kBase64Digits[(group >> 12) & 0x3F];
  out += left == 2 ? kBase64Digits[(group >> 6) & 0x3F] : '=';
  out += '=';
}

void AppendKittyImage(KittyPacker& packer, const PixelView& image, int width, int height,
                      std::string& out) {
  std::string keys = Keys("T") + ",p=1,C=1";
  AppendKeys({{'s', width}, {'v', height}}, keys);
  AppendPixels(packer, image, PixelRect{0, 0, width, height}, keys, out);
  // The scratch frame: a copy of the picture that is never shown, since the
  // animation stays stopped on the first frame.
  const std::uint32_t corner = image.at(0, 0);
  const std::array<std::uint8_t, 3> pixel = {static_cast<std::uint8_t>(corner >> 16),
                                             static_cast<std::uint8_t>(corner >> 8),
                                             static_cast<std::uint8_t>(corner)};
  std::string payload;
  AppendBase64(pixel, payload);
  AppendCommand(Keys("f") + ",c=1,x=0,y=0,s=1,v=1,f=24,z=-1,q=2", payload, out);
  AppendCommand(Keys("a") + ",s=1,c=1,q=2", "", out);
}

void AppendKittyEdit(KittyPacker& packer, const PixelView& image, PixelRect rect, std::string& out,
                     KittyTarget target) {
  if (rect.empty()) return;
  // Each edit is one command, never chunked: kitty 0.26 takes the width and
  // height of an edit that comes in chunks (m=1) for the whole image's, so
  // that it shows the image's top left stretched over the placement and
  // refuses every later edit outside that size. A rectangle whose pixels do
  // not fit one command goes as bands of rows, each as tall as the packed
  // size of the whole suggests and lower where it still does not fit; a row
  // that does not fit goes as narrower pieces of itself. One pixel always
  // fits.
  const std::string& encoded = packer.Pack(image, rect, target.alpha);
  if (encoded.size() <= kKittyChunk) {
    AppendEditCommand(rect, encoded, target, out);
    return;
  }
  const bool by_rows = rect.height > 1;
  const int length = by_rows ? rect.height : rect.width;
  constexpr std::size_t kAimedSize = kKittyChunk * 15 / 16;
  int step = static_cast<int>(
      std::max<std::size_t>(1, static_cast<std::size_t>(length) * kAimedSize / encoded.size()));
  for (int done = 0; done < length;) {
    const int size = std::min(step, length - done);
    const PixelRect part = by_rows ? PixelRect{rect.x, rect.y + done, rect.width, size}
                                   : PixelRect{rect.x + done, rect.y, size, rect.height};
    const std::string& piece = packer.Pack(image, part, target.alpha);
    if (piece.size() <= kKittyChunk) {
      AppendEditCommand(part, piece, target, out);
    } else if (size > 1) {
      step = size * 3 / 4;
      continue;
    } else {
      AppendKittyEdit(packer, image, part, out, target);
    }
    done += size;
  }
}

void AppendKittyBlankFrame(std::string& out) {
  // One transparent pixel over the default transparent black.
  AppendCommand(Keys("f") + ",s=1,v=1,f=32,z=-1,q=2", "AAAAAA==", out);
}

void AppendKittyCompose(const KittyComposition& composition, std::string& out) {
  // Only what differs from the defaults (0, the whole image, blended).
  std::string keys = Keys("c");
  AppendKeys({{'r', composition.from}, {'c', composition.to}}, keys);
  if (!composition.blend) keys += ",C=1";
  keys += ",q=2";
  for (const auto& [name, value] : {std::pair{'X', composition.from_x},
                                    {'Y', composition.from_y},
                                    {'x', composition.to_x},
                                    {'y', composition.to_y},
                                    {'w', composition.width},
                                    {'h', composition.height}}) {
    if (value != 0) AppendKeys({{name, value}}, keys);
  }
  AppendCommand(keys, "", out);
}

void AppendKittyMoveRows(int from_y, int height, int to_y, std::string& out) {
  if (height <= 0) return;
  // Composition reads frame r and writes frame c; within one frame the two
  // rectangles may not overlap, so the move goes through the scratch frame.
  AppendKittyCompose(KittyComposition{.from = 1, .to = kKittyScratchFrame}, out);
  AppendKittyCompose(
      KittyComposition{
          .from = kKittyScratchFrame, .from_y = from_y, .to = 1, .to_y = to_y, .height = height},
      out);
}

void AppendKittyPatch(KittyPacker& packer, const PixelView& image, PixelRect rect, int id,
                      std::string& out) {
  if (rect.empty()) return;
  std::string keys = "a=T,C=1,z=1";
  AppendKeys({{'i', id}, {'s', rect.width}, {'v', rect.height}}, keys);
  AppendPixels(packer, image, rect, keys, out);
}

std::string_view KittyDelete() { return kKittyDeleteAll; }

}  // namespace velmox::platform
