// Characters per second through text output onto the screen, with the wrap
// and the scroll of rows 1 to 24 that the demo's stream makes, and the heap in
// use before and after: it must not grow with the number of characters.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>

#include "console/keyboard_poll.h"
#include "console/text_output.h"
#include "console/text_screen.h"
#include "frame/frame.h"
#include "platform/linux/linux_host.h"
#include "support/fake_host.h"

namespace {

using namespace velmox;  // NOLINT(google-build-using-namespace)

benchmark::State* running = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void PrintModule() {
  benchmark::State& state = *running;
  console::SetScreenMode({13});
  const bool one_string_per_character = state.range(0) != 0;
  std::uint8_t code = 32;
  std::uint8_t colour = 0;
  std::size_t heap_before = 0;
  std::int64_t printed = 0;
  for (auto _ : state) {
    if (printed == 1000) heap_before = HeapInUse();
    console::SetTextColour({colour++});
    if (one_string_per_character) {
      console::PrintText(console::CharString(code));
    } else {
      console::PrintText(std::span(&code, 1));
    }
    code = code == 255 ? 32 : static_cast<std::uint8_t>(code + 1);
    ++printed;
  }
  state.SetItemsProcessed(printed);
  state.counters["heap_growth_bytes"] =
      printed > 1000 ? static_cast<double>(HeapInUse()) - static_cast<double>(heap_before) : 0;
  frame::EndProgram();
}

void BM_PrintTextWithScrolling(benchmark::State& state) {
  testing::FakeDos dos;
  platform::LinuxHost host;
  platform::Machine machine(dos, host);
  testing::MemoryDisplay display(machine.vga());
  machine.AddDisplay(display);
  running = &state;
  frame::Run(machine, PrintModule);
  running = nullptr;
}

}  // namespace

// 0: a borrowed one-code string; 1: a new string per character, as the demo makes them.
BENCHMARK(BM_PrintTextWithScrolling)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
