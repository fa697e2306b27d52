#pragma once

// A rectangle of pixels, in whatever picture or image the caller names: the
// scaled picture, a terminal's image, a window's surface.

namespace velmox::platform {

// Empty when it has no width or height.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const PixelRect&) const = default;
};

}  // namespace velmox::platform
