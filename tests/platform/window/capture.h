#pragma once

// Reading a window back from the X server and comparing it with the
// framebuffer through the DAC, for the window tests; and a test picture.

#include <SDL.h>
#include <SDL_syswm.h>  // brings Xlib

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/sharp_scaler.h"

namespace velmox::test_support {

// What the window shows, read from the X server.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB
  std::uint32_t At(int x, int y) const { return pixels[y * width + x]; }
};

// The X connection and window behind an SDL window; null when not on X.
struct XWindow {
  Display* display = nullptr;
  Window id = 0;
};

XWindow XWindowOf(SDL_Window* window);

// Empty when the window cannot be read.
Capture ReadWindow(SDL_Window* window);

// Compares the capture with the framebuffer through the DAC. Every window
// pixel whose centre is at least `margin` window pixels away from the seams
// between framebuffer pixels must have exactly that pixel's colour, every
// framebuffer pixel must be seen so at least once, and outside the picture all
// is black. A blurred picture fails; sharp scaling blends only at the seams.
// Returns what differs, or "".
// Window pixels within `left_out` (covered by another window, say) are not
// compared, and the framebuffer pixels seen only there count as seen.
std::string Differences(const Capture& capture, const platform::Vga& vga, double margin,
                        const platform::PixelRect& left_out = {});

// A title-like screen: every code in the font, in colours from all over a
// DAC that uses the whole 6-bit range.
void DrawTitle(platform::Vga& vga);

}  // namespace velmox::test_support
