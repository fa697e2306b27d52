#pragma once

// Runs the program, or a module of a test's own, on a machine with a fake DOS
// and a display in memory, from program start each time.

#include <gtest/gtest.h>

#include "frame/frame.h"
#include "numeric/random_source_testing.h"
#include "platform/machine.h"
#include "support/fake_host.h"

namespace velmox::testing {

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() { machine.AddDisplay(display); }

  int Run(frame::Module module) {
    numeric::testing::RestartRandomSource();
    return frame::Run(machine, module);
  }

  // Presses the keys once the display has been serviced `after` times.
  void PressAfterServices(int after, const std::vector<platform::KeyEntry>& keys) {
    display.on_service = [after, keys, count = 0](const platform::Vga&,
                                                  platform::Keyboard& keyboard) mutable {
      if (++count == after) {
        for (const auto key : keys) keyboard.Push(key);
      }
    };
  }

  FakeDos dos;
  SleepingHost host;
  platform::Machine machine{dos, host};
  MemoryDisplay display{machine.vga()};
};

}  // namespace velmox::testing
