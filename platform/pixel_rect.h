#pragma once

// A rectangle of pixels, in whatever picture or image the caller names: the
// scaled picture, a terminal's image, a window's surface.

#include <algorithm>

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

// The least rectangle that holds both (an empty one adds nothing).
inline PixelRect Bounding(const PixelRect& a, const PixelRect& b) {
  if (b.empty()) return a;
  if (a.empty()) return b;
  const int x = std::min(a.x, b.x);
  const int y = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width);
  const int bottom = std::max(a.y + a.height, b.y + b.height);
  return PixelRect{x, y, right - x, bottom - y};
}

}  // namespace velmox::platform
