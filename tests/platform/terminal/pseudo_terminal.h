#pragma once

// A pseudo-terminal pair for tests of the descriptor plumbing: the test holds
// the terminal side (`terminal()`, in raw mode) for the code under test and
// plays the terminal emulator on the other side. A thread keeps reading what
// is written to the terminal, so that no write ever blocks; Output() waits,
// with a bound, until everything written so far has been read.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace velmox::platform::testing {

class PseudoTerminal {
 public:
  PseudoTerminal(int columns, int rows);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int terminal() const { return terminal_; }
  // The size in cells and, where given, in pixels.
  void SetSize(int columns, int rows, int x_pixels = 0, int y_pixels = 0);
  // Bytes as if typed on the terminal's keyboard.
  void Type(std::string_view bytes);
  // Everything written to the terminal since the last call.
  std::string Output();
  // The emulator side goes away: the terminal is hung up.
  void HangUp();

 private:
  void Read();

  int controller_ = -1;
  int terminal_ = -1;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
  int marks_ = 0;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace velmox::platform::testing
