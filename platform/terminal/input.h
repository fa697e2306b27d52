#pragma once

// The terminal on standard input as a keyboard: the bytes it sends are read
// without waiting, decoded into PC key entries and put into the keyboard
// queue. A terminal that hangs up ends the run.

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/input_source.h"
#include "platform/pc/keyboard.h"
#include "platform/terminal/keys.h"

namespace velmox::platform {

class TerminalInput final : public InputSource {
 public:
  // `fd` is the terminal to read, normally 0; it is not closed here.
  explicit TerminalInput(int fd) : fd_(fd) {}

  int descriptor() const override { return fd_; }

  // Reads every byte waiting and queues the keys they complete. Throws
  // HostStop(kTerminalLost) when the terminal has gone away.
  void Pump(Keyboard& keyboard, std::chrono::steady_clock::time_point now) override;

  // Bytes that were read from the terminal by someone else (the display,
  // while it asked the terminal about itself), decoded ahead of anything read
  // later.
  void Unread(std::string_view bytes, std::chrono::steady_clock::time_point now);

  std::optional<std::chrono::steady_clock::time_point> deadline() const override {
    return decoder_.deadline();
  }

 private:
  int fd_;
  TerminalKeyDecoder decoder_;
  // Keys decoded and not yet queued.
  std::vector<KeyEntry> keys_;
};

}  // namespace velmox::platform
