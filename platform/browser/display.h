#pragma once

// The display of the web page: the 320 x 200 picture through the DAC on a
// canvas of 320 x 200 pixels, which the page shows in the 4:3 shape, as large
// as it allows and pixel-sharp. Only the rectangles that changed since the
// picture was last shown are put to the canvas. Keys come from the page's key
// events through the shared key table. A wait sleeps (Asyncify) until a key
// event or its end, so the page stays responsive and idle while the program
// waits; a wait of kUntilKey or more sleeps until a key event alone.

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/browser/dom_keys.h"
#include "platform/display.h"

namespace velmox::platform {

class BrowserDisplay final : public DisplayDevice {
 public:
  static constexpr std::chrono::nanoseconds kUntilKey = std::chrono::hours(24);

  BrowserDisplay();

  bool CanShowGraphics() override;
  void Open() override;
  void Close() override;
  bool Service(const Vga& vga, Keyboard& keyboard, std::chrono::nanoseconds wait,
               int extra_fd) override;

 private:
  void Present(const Vga& vga);
  void PutCells(const Vga& vga, int top, int bottom, int left, int right);
  void TakeKeys(Keyboard& keyboard);

  bool open_ = false;
  bool shown_ = false;
  std::uint64_t shown_version_ = 0;
  std::uint64_t shown_dac_version_ = 0;
  std::array<std::uint32_t, kDacEntries> colours_{};
  std::vector<std::uint8_t> rgba_;
  dom_keys::DomKeyboard keys_;
};

}  // namespace velmox::platform
