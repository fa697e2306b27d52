#pragma once

// The display of the web page: the 320 x 200 picture through the DAC on a
// canvas of 320 x 200 pixels, which the page shows in the 4:3 shape, as large
// as it allows and pixel-sharp. Only the rectangles that changed since the
// picture was last shown are put to the canvas. Keys come from the page's key
// events through the shared key table, taken after every wait: the page's
// host sleeps (Asyncify) until a key event or the wait's end, so the page
// stays responsive and idle while the program waits (see PageHost).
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
  using Clock = Host::Clock;

  BrowserDisplay();

  bool CanShowGraphics() override;
  void Open() override;
  void Close() override;
  void Present(const Vga& vga, Clock::time_point now) override;
  // No descriptor: the page's keys are taken after every wait.
  WaitPlan Waits(Clock::time_point now) const override;
  void Pump(const Vga& vga, Readiness ready, Keyboard& keyboard, Clock::time_point now) override;

  // Print Screen: the page downloads the canvas as it shows now, at
  // 1600 x 1200 (see library_velmox.js); the download tells the person.
  std::string SaveScreen(const Vga& vga) override;

  int descriptor() const override { return -1; }
  void Pump(Keyboard& keyboard, Clock::time_point now) override;
  std::optional<Clock::time_point> deadline() const override { return std::nullopt; }

 private:
  void Show(const Vga& vga);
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
