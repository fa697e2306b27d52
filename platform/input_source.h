#pragma once

// A source of key entries other than a display: the terminal on standard
// input, which the machine reads beside whichever display is open.

#include <chrono>
#include <optional>

#include "platform/host.h"
#include "platform/pc/keyboard.h"

namespace velmox::platform {

class InputSource {
 public:
  InputSource() = default;
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;
  virtual ~InputSource() = default;

  // The descriptor to wait on, or -1.
  virtual int descriptor() const = 0;
  // Moves every key that has arrived into `keyboard`, without waiting. May
  // throw HostStop when the source is gone.
  virtual void Pump(Keyboard& keyboard, Host::Clock::time_point now) = 0;
  // When a key held back (a lone Esc, say) must be released at the latest.
  virtual std::optional<Host::Clock::time_point> deadline() const = 0;
};

}  // namespace velmox::platform
