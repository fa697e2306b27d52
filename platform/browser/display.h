#pragma once

// The display of the web page: the 320 x 200 picture through the DAC on a
// canvas of 320 x 200 pixels, which the page shows in the 4:3 shape, as large
// as it allows and pixel-sharp. Only the rectangles that changed since the
// picture was last shown are put to the canvas. Keys come from the page's key
// events through the shared key table. A wait sleeps (Asyncify) until a key
// event or its end, so the page stays responsive and idle while the program
// waits; a wait of kUntilKey or more sleeps until a key event alone.
//
// The page's keys are also the machine's other key source, so that they reach
// the queue while no picture shows: the prompt after a display that could not
// show the picture waits for one of them.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/browser/dom_keys.h"
#include "platform/display.h"
#include "platform/keeper.h"
#include "platform/machine.h"

namespace velmox::platform {

class BrowserDisplay final : public DisplayDevice, public InputSource, public ScreenKeeper {
 public:
  static constexpr std::chrono::nanoseconds kUntilKey = std::chrono::hours(24);

  BrowserDisplay();

  bool CanShowGraphics() override;
  void Open() override;
  void Close() override;
  bool Service(const Vga& vga, Keyboard& keyboard, std::chrono::nanoseconds wait,
               int extra_fd) override;

  // Print Screen: the page downloads the canvas as it shows now, at
  // 1600 x 1200 (see library_velmox.js); the download tells the person.
  std::string SaveScreen(const Vga& vga) override;

  int descriptor() const override { return -1; }
  void Pump(Keyboard& keyboard, std::chrono::steady_clock::time_point now) override;
  std::optional<std::chrono::steady_clock::time_point> deadline() const override {
    return std::nullopt;
  }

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
