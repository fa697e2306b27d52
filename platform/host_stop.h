#pragma once

// How the platform tells the frame that the host ended the run: the window was
// closed, the terminal or the desktop went away, standard output could not be written, a
// display could not be opened.

#include <stdexcept>
#include <string>

namespace velmox::platform {

class HostStop : public std::runtime_error {
 public:
  enum class Reason {
    kWindowClosed,   // the person closed the window: a normal end
    kTerminalLost,   // the terminal hung up or stopped answering
    kDesktopLost,    // the connection to the desktop (X server, compositor) broke
    kOutputFailed,   // a write to standard output failed
    kDisplayFailed,  // a display said it could show the picture, then could not
  };

  HostStop(Reason reason, const std::string& what) : std::runtime_error(what), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

}  // namespace velmox::platform
