/*
 * Turns the changed parts of the emulated picture into RGBA pixels for the page's canvas, and
 * feeds the page's key events to the machine's key queue. Present and SaveScreen go through Show,
 * which finds the changed cells and has PutCells convert and send them; both Pump methods end in
 * TakeKeys. Show compares the versions it last showed with the current ones, so a picture that has
 * not changed costs almost nothing. Open must come before any drawing.
 */
#include "platform/browser/display.h"

#include <emscripten/html5.h>

#include <algorithm>
#include <cstring>

#include "platform/browser/browser_host.h"

namespace velmox::platform {

namespace {

constexpr int kBytesPerPixel = 4;
constexpr int kNoCell = -1;

}  // namespace

BrowserDisplay::BrowserDisplay()
    : rgba_(static_cast<std::size_t>(kPixelCount) * kBytesPerPixel, 0xFF) {}

bool BrowserDisplay::CanShowGraphics() { return velmox_browser_can_show() != 0; }

void BrowserDisplay::Open() {
  if (open_) return;
  emscripten_set_canvas_element_size("#screen", kScreenWidth, kScreenHeight);
  velmox_browser_open();
  open_ = true;
  // Setting a canvas's size clears it, so the next Show must send the whole picture, whatever the
  // versions say.
  shown_ = false;
}

void BrowserDisplay::Close() {
  if (!open_) return;
  velmox_browser_close();
  open_ = false;
}

void BrowserDisplay::Present(const Vga& vga, Clock::time_point /*now*/) {
  if (open_) Show(vga);
}

WaitPlan BrowserDisplay::Waits(Clock::time_point /*now*/) const {
  WaitPlan plan;
  plan.untold = true;
  return plan;
}

void BrowserDisplay::Pump(const Vga& /*vga*/, Readiness /*ready*/, Keyboard& keyboard,
                          Clock::time_point /*now*/) {
  if (open_) TakeKeys(keyboard);
}

std::string BrowserDisplay::SaveScreen(const Vga& vga) {
  // The canvas shows the picture as of the last service; bring it up to now.
  if (open_) Show(vga);
  velmox_browser_save_picture();
  return {};
}

// Unlike the Pump above, this one does not ask whether the display is open.
void BrowserDisplay::Pump(Keyboard& keyboard, Clock::time_point /*now*/) { TakeKeys(keyboard); }

void BrowserDisplay::Show(const Vga& vga) {
  if (shown_ && vga.version() == shown_version_) return;
  // The canvas holds finished colours, not palette indices, so a DAC change means converting every
  // cell again.
  const bool everything = !shown_ || vga.dac_version() != shown_dac_version_;
  if (everything) {
    for (int i = 0; i < kDacEntries; ++i) {
      const DacEntry entry = vga.dac()[static_cast<std::size_t>(i)];
      // Red, green, blue, opaque, in the byte order of the canvas.
      colours_[static_cast<std::size_t>(i)] =
          EightBitComponent(entry.red) | (std::uint32_t{EightBitComponent(entry.green)} << 8U) |
          (std::uint32_t{EightBitComponent(entry.blue)} << 16U) | 0xFF000000U;
    }
  }
  // Each row of cells gives the span from its first to its last changed
  // cell; rows in a run with the same span go to the canvas as one rectangle.
  int run_top = 0;
  int run_left = kNoCell;
  int run_right = kNoCell;
  // The extra pass at kCellRows finds no cells and so flushes a run that reaches the bottom row.
  // Example: with columns 2 to 7 changed in rows 3 to 5, row 3 starts the run and row 6, whose
  // span is empty, puts rows 3 to 5 as one rectangle.
  for (int row = 0; row <= kCellRows; ++row) {
    int left = kNoCell;
    int right = kNoCell;
    for (int column = 0; row < kCellRows && column < kCellColumns; ++column) {
      if (everything || vga.cell_version(row, column) > shown_version_) {
        if (left == kNoCell) left = column;
        right = column;
      }
    }
    if (left == run_left && right == run_right) continue;
    if (run_left != kNoCell) PutCells(vga, run_top, row - 1, run_left, run_right);
    run_top = row;
    run_left = left;
    run_right = right;
  }
  shown_ = true;
  shown_version_ = vga.version();
  shown_dac_version_ = vga.dac_version();
  velmox_browser_progress(static_cast<double>(vga.character_writes()));
}

// Bounds are in cells and inclusive: left 2 and right 7 make a width of six cells.
void BrowserDisplay::PutCells(const Vga& vga, int top, int bottom, int left, int right) {
  const int x = left * kCellSize;
  const int y = top * kCellSize;
  const int width = (right - left + 1) * kCellSize;
  const int height = (bottom - top + 1) * kCellSize;
  const auto pixels = vga.pixels();
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) {
      // rgba_ is laid out as the whole picture, so each pixel has the same place there whichever
      // rectangle is sent.
      const auto at =
          static_cast<std::size_t>(row) * kScreenWidth + static_cast<std::size_t>(column);
      const std::uint32_t colour = colours_[pixels[at]];
      // WebAssembly stores the low byte first, which puts red at the lowest address.
      std::memcpy(rgba_.data() + at * kBytesPerPixel, &colour, sizeof colour);
    }
  }
  velmox_browser_put(rgba_.data(), x, y, width, height);
}

void BrowserDisplay::TakeKeys(Keyboard& keyboard) {
  constexpr int kShift = 1;
  constexpr int kCtrl = 2;
  constexpr int kAlt = 4;
  constexpr int kMeta = 8;
  constexpr int kKeyUp = 16;
  constexpr int kRepeat = 32;
  std::array<char, 64> code{};
  std::array<char, 64> key{};
  // Drains every waiting event; a negative result means none is left. The event's strings are
  // views of the two buffers, valid only until the next turn overwrites them.
  for (;;) {
    const int flags = velmox_browser_next_key(code.data(), static_cast<int>(code.size()),
                                              key.data(), static_cast<int>(key.size()));
    if (flags < 0) return;
    const dom_keys::DomKeyEvent event{.code = code.data(),
                                      .key = key.data(),
                                      .shift = (flags & kShift) != 0,
                                      .ctrl = (flags & kCtrl) != 0,
                                      .alt = (flags & kAlt) != 0,
                                      .meta = (flags & kMeta) != 0,
                                      .repeat = (flags & kRepeat) != 0};
    const auto entry = (flags & kKeyUp) != 0 ? keys_.KeyUp(event) : keys_.KeyDown(event);
    if (entry) keyboard.Push(*entry);
    // Done even when the event gave no entry, since Alt+Enter makes a request without being a key.
    keys_.PassRequests(keyboard);
  }
}

}  // namespace velmox::platform
