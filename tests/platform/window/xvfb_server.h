#pragma once

// A private X server for tests: Xvfb on a display number it picks itself
// (-displayfd), 1920 x 1200 at 24 bits, no TCP. Started by the constructor,
// which waits a bounded time for it to be ready; stopped by the destructor,
// or by the kernel when the test process ends any other way.

#include <sys/types.h>

#include <string>

namespace velmox::test_support {

class XvfbServer {
 public:
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Whether the server is up; if not, error() tells why.
  bool running() const { return !display_.empty(); }
  const std::string& error() const { return error_; }
  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// Sets DISPLAY to a server (or removes it, given "") and removes
// WAYLAND_DISPLAY for the life of the object, then puts both back as found.
class DisplayEnvironment {
 public:
  explicit DisplayEnvironment(const std::string& display);
  ~DisplayEnvironment();
  DisplayEnvironment(const DisplayEnvironment&) = delete;
  DisplayEnvironment& operator=(const DisplayEnvironment&) = delete;

 private:
  struct Saved {
    bool set = false;
    std::string value;
  };
  static Saved Save(const char* name);
  static void Restore(const char* name, const Saved& saved);

  Saved display_;
  Saved wayland_;
};

}  // namespace velmox::test_support
