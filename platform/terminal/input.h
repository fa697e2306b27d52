#pragma once

// The terminal on standard input as a keyboard: the bytes it sends are read
// without waiting, decoded into PC key entries and put into the keyboard
// queue. A terminal that hangs up ends the run.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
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
  void Pump(Keyboard& keyboard, Host::Clock::time_point now) override;

  // Bytes that were read from the terminal by someone else (the display,
  // while it asked the terminal about itself), decoded at the next pump ahead
  // of anything read then. They are due at once: the next service pumps.
  void Unread(std::string_view bytes) { unread_.append(bytes); }
  // The terminal was asked a question whose answers did not all come in
  // time: they may still come, late and in pieces, and are no keys.
  void ExpectLateAnswers() { decoder_.ExpectAnswers(); }

  std::optional<Host::Clock::time_point> deadline() const override {
    if (!unread_.empty()) return Host::Clock::time_point{};
    return decoder_.deadline();
  }

 private:
  int fd_;
  TerminalKeyDecoder decoder_;
  // Bytes read by someone else and not decoded yet.
  std::string unread_;
  // Keys decoded and not yet queued.
  std::vector<KeyEntry> keys_;
};

}  // namespace velmox::platform
