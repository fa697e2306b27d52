/*
 * Reads a window's pixels back from the X server and checks them against what a Vga's framebuffer
 * and DAC should show. A capture begins by finding the X connection behind the SDL window, and a
 * failure there or in reading the image comes out as a capture of width 0. The comparison
 * recomputes the picture's place from the captured size, so bars and scaling are checked too, and
 * sums up the deviations in one line of text. A separate routine fills a Vga with a test picture.
 */
#include "platform/window/capture.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <sstream>

#include "platform/window/display.h"

namespace velmox::test_support {

using platform::DacEntry;
using platform::kDacEntries;
using platform::kPixelCount;
using platform::kScreenHeight;
using platform::kScreenWidth;
using platform::LayoutPicture;
using platform::PictureLayout;
using platform::Vga;

namespace {

// A DAC component of 6 bits as 8: 0 -> 0, 32 -> 130, 63 -> 255.
std::uint32_t Eight(std::uint8_t six) { return (six << 2) | (six >> 4); }

// Packed as 0xRRGGBB to compare directly with captured pixels: a DAC entry of 63, 0, 32 gives
// 0xFF0082.
std::uint32_t ColourOf(const Vga& vga, int x, int y) {
  const DacEntry entry = vga.dac()[vga.pixels()[y * kScreenWidth + x]];
  return (Eight(entry.red) << 16) | (Eight(entry.green) << 8) | Eight(entry.blue);
}

}  // namespace

XWindow XWindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads the version from the struct to know its layout, so it must be set before the query.
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return {};
  }
  return {info.info.x11.display, info.info.x11.window};
}

Capture ReadWindow(SDL_Window* window) {
  const XWindow x = XWindowOf(window);
  if (x.display == nullptr) return {};
  // Waits until the server has handled all requests sent on this connection, so that the image
  // includes drawing still queued.
  XSync(x.display, False);
  XWindowAttributes attributes{};
  XGetWindowAttributes(x.display, x.id, &attributes);
  XImage* image =
      XGetImage(x.display, x.id, 0, 0, attributes.width, attributes.height, ~0UL, ZPixmap);
  if (image == nullptr) return {};
  Capture capture{attributes.width, attributes.height, {}};
  capture.pixels.resize(static_cast<std::size_t>(capture.width) * capture.height);
  for (int y = 0; y < capture.height; ++y) {
    for (int x_at = 0; x_at < capture.width; ++x_at) {
      capture.pixels[y * capture.width + x_at] =
          static_cast<std::uint32_t>(XGetPixel(image, x_at, y) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return capture;
}

std::string Differences(const Capture& capture, const Vga& vga, double margin,
                        const platform::PixelRect& left_out) {
  if (capture.width == 0) return "the window could not be read";
  const PictureLayout layout = LayoutPicture(capture.width, capture.height);
  std::vector<bool> seen(kPixelCount, false);
  long wrong = 0;
  std::ostringstream first;
  first << std::hex;
  platform::PixelRect bounds;  // of the wrong pixels
  for (int oy = 0; oy < capture.height; ++oy) {
    for (int ox = 0; ox < capture.width; ++ox) {
      const bool inside = ox >= layout.x && ox < layout.x + layout.width && oy >= layout.y &&
                          oy < layout.y + layout.height;
      std::uint32_t expected = 0;
      if (inside) {
        // Maps the window pixel's centre into framebuffer units. In a picture 1600 wide at x 0,
        // with 320 framebuffer columns, ox 7 gives u 1.5, so column 1, and a seam distance of 0.5
        // * 5 = 2.5 window pixels.
        const double u = (ox + 0.5 - layout.x) * kScreenWidth / layout.width;
        const double v = (oy + 0.5 - layout.y) * kScreenHeight / layout.height;
        const int sx = static_cast<int>(u);
        const int sy = static_cast<int>(v);
        const double to_seam_x = std::min(u - sx, sx + 1 - u) * layout.width / kScreenWidth;
        const double to_seam_y = std::min(v - sy, sy + 1 - v) * layout.height / kScreenHeight;
        if (to_seam_x < margin || to_seam_y < margin) continue;
        seen[sy * kScreenWidth + sx] = true;
        expected = ColourOf(vga, sx, sy);
      }
      // Must follow the marking in `seen`, or framebuffer pixels under the left-out area would be
      // reported as not checked.
      if (ox >= left_out.x && ox < left_out.x + left_out.width && oy >= left_out.y &&
          oy < left_out.y + left_out.height) {
        continue;
      }
      if (capture.At(ox, oy) == expected) continue;
      if (wrong++ == 0) {
        first << "window pixel " << std::dec << ox << "," << oy << std::hex << " is "
              << capture.At(ox, oy) << ", not " << expected;
        bounds = {ox, oy, 1, 1};
      }
      // The far edges are taken before x and y move, as the width counts from the old x: x 10,
      // width 1 and a new ox 4 give right 11, then x 4, width 7.
      const int right = std::max(bounds.x + bounds.width, ox + 1);
      const int bottom = std::max(bounds.y + bounds.height, oy + 1);
      bounds.x = std::min(bounds.x, ox);
      bounds.y = std::min(bounds.y, oy);
      bounds.width = right - bounds.x;
      bounds.height = bottom - bounds.y;
    }
  }
  const auto unseen = std::count(seen.begin(), seen.end(), false);
  if (wrong == 0 && unseen == 0) return "";
  std::ostringstream report;
  report << wrong << " wrong window pixels (first: " << first.str() << "; all within "
         << bounds.width << "x" << bounds.height << " at " << bounds.x << "," << bounds.y << "), "
         << unseen << " framebuffer pixels not checked, in a " << capture.width << "x"
         << capture.height << " window";
  return report.str();
}

void DrawTitle(Vga& vga) {
  std::vector<DacEntry> dac(kDacEntries);
  for (int i = 0; i < kDacEntries; ++i) {
    // Red and blue together differ for every index, so a wrong index shows as a wrong colour.
    // Entry 70 is 6, 30, 46.
    dac[i] = DacEntry{static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>((i * 5) & 63),
                      static_cast<std::uint8_t>(63 - (i >> 2))};
  }
  vga.LoadDac(0, dac);
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 40; ++column) {
      const int cell = row * 40 + column;
      vga.SetCursor(0, {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)});
      // Both casts wrap at 256: cell 300 gets code 44 in colour 53.
      vga.WriteCharAttr(static_cast<std::uint8_t>(cell), static_cast<std::uint8_t>(cell * 7 + 1), 0,
                        1);
    }
  }
}

}  // namespace velmox::test_support
