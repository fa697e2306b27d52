// What the picture costs on a terminal that shows pixels while the demo's
// stream runs: bytes written per character and CPU time per character, for
// kitty (which composes frames: the composed picture) and sixel at three
// terminal sizes (80 x 24, 160 x 50, and 192 x 54: 1920 x 1080 in cells of
// 10 x 20), over 3,000 characters (51 scrolls of rows 1 to 24) printed by
// the console onto the VGA model; bytes also once the screen is full (from
// character 1,000 on, scrolls included), and of a scroll alone (its frame
// less the character drawn with it, which is measured as the mean of the
// frames without a scroll there). Peers in the same run: character cells
// (the text renderer) and a naive picture that sends the whole image for
// every character (over 200 characters). Also kitty on a terminal that
// cannot edit a shown image (a small image for each change, the whole
// picture again after a scroll), and on one that edits it but does not
// compose (the sharp picture, the rows of a scroll sent again). At ten
// characters a second the share of a core is ten times the CPU time per
// character, reported as cpu_percent_at_10_per_second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "console/text_output.h"
#include "console/text_screen.h"
#include "frame/frame.h"
#include "platform/linux/linux_host.h"
#include "platform/terminal/picture.h"
#include "platform/terminal/renderer.h"
#include "support/fake_host.h"

namespace {

using namespace velmox;  // NOLINT(google-build-using-namespace)

constexpr int kCharacters = 3000;
// The naive peers send the whole picture each time: fewer characters do.
constexpr int kNaiveCharacters = 200;
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;

enum class Kind : std::int64_t {
  kKitty,
  kSixel,
  kCells,
  kKittyWhole,
  kSixelWhole,
  kKittyPatches,  // a kitty terminal that cannot edit a shown image
  kKittyEdits,    // a kitty terminal that edits a shown image but does not compose
};

// Where the steady state starts: the screen is full from character 960 on.
constexpr int kSteadyFrom = 1000;

struct Run {
  Kind kind = Kind::kKitty;
  platform::TerminalSize size;
  platform::Machine* machine = nullptr;
  std::size_t bytes = 0;
  std::size_t scroll_bytes = 0;
  int scrolls = 0;
  std::size_t steady_bytes = 0;
  std::size_t steady_plain_bytes = 0;  // the frames without a scroll
  int steady_plain = 0;
  int characters = kCharacters;
};

Run* running = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void StreamModule() {
  Run& run = *running;
  const platform::Vga& vga = run.machine->vga();
  console::SetScreenMode({13});
  const bool whole = run.kind == Kind::kKittyWhole || run.kind == Kind::kSixelWhole;
  const auto protocol = run.kind == Kind::kSixel || run.kind == Kind::kSixelWhole
                            ? platform::GraphicsProtocol::kSixel
                            : platform::GraphicsProtocol::kKitty;
  const bool frames = run.kind != Kind::kKittyPatches;
  const bool compose = frames && run.kind != Kind::kKittyEdits;
  platform::PictureRenderer picture(protocol, kCellWidth, kCellHeight, frames, compose);
  platform::TerminalRenderer cells(platform::ColourMode::kTrueColour);
  std::string out;
  const auto draw = [&] {
    out.clear();
    if (run.kind == Kind::kCells) {
      cells.Render(vga, run.size, out);
    } else {
      if (whole) picture.Invalidate();
      picture.Render(vga, run.size, out);
    }
    return out.size();
  };
  draw();
  // The demo's picks come from its own generator; any spread of codes and
  // colours costs alike.
  std::uint32_t seed = 12345;
  for (int n = 0; n < run.characters; ++n) {
    seed = seed * 1103515245U + 12345U;
    console::SetTextColour({static_cast<std::int16_t>((seed >> 8) & 0xFF)});
    const auto code = static_cast<std::uint8_t>(32 + (seed >> 16) % 224);
    // The first character of a row past the 24th scrolls rows 1 to 24 first.
    const bool scrolls = n >= 24 * platform::kCellColumns && n % platform::kCellColumns == 0;
    console::PrintText(std::span(&code, 1));
    const std::size_t sent = draw();
    run.bytes += sent;
    if (scrolls) {
      run.scroll_bytes += sent;
      ++run.scrolls;
    }
    if (n >= kSteadyFrom) {
      run.steady_bytes += sent;
      if (!scrolls) {
        run.steady_plain_bytes += sent;
        ++run.steady_plain;
      }
    }
  }
  frame::EndProgram();
}

void BM_PictureStream(benchmark::State& state) {
  Run run;
  run.kind = static_cast<Kind>(state.range(0));
  run.size =
      platform::TerminalSize{static_cast<int>(state.range(1)), static_cast<int>(state.range(2))};
  const bool naive = run.kind == Kind::kKittyWhole || run.kind == Kind::kSixelWhole;
  run.characters = naive ? kNaiveCharacters : kCharacters;
  for (auto _ : state) {
    testing::FakeDos dos;
    platform::LinuxHost host;
    platform::Machine machine(dos, host);
    testing::MemoryDisplay display(machine.vga());
    machine.AddDisplay(display);
    run.machine = &machine;
    run.bytes = 0;
    run.scroll_bytes = 0;
    run.scrolls = 0;
    run.steady_bytes = 0;
    run.steady_plain_bytes = 0;
    run.steady_plain = 0;
    running = &run;
    frame::Run(machine, StreamModule);
    running = nullptr;
  }
  state.SetItemsProcessed(state.iterations() * run.characters);
  state.counters["bytes_per_character"] = static_cast<double>(run.bytes) / run.characters;
  state.counters["bytes_per_scroll"] =
      run.scrolls > 0 ? static_cast<double>(run.scroll_bytes) / run.scrolls : 0;
  state.counters["scrolls"] = run.scrolls;
  if (run.characters > kSteadyFrom && run.steady_plain > 0) {
    const double steady_character = static_cast<double>(run.steady_plain_bytes) / run.steady_plain;
    state.counters["steady_bytes_per_character"] =
        static_cast<double>(run.steady_bytes) / (run.characters - kSteadyFrom);
    state.counters["steady_bytes_per_plain_character"] = steady_character;
    state.counters["bytes_per_scroll_alone"] =
        run.scrolls > 0 ? static_cast<double>(run.scroll_bytes) / run.scrolls - steady_character
                        : 0;
  }
  // CPU seconds per character times ten characters a second, in percent.
  state.counters["cpu_percent_at_10_per_second"] = benchmark::Counter(
      static_cast<double>(run.characters) / 1000.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"kind", "columns", "rows"});
  for (const auto kind : {Kind::kKitty, Kind::kSixel, Kind::kCells, Kind::kKittyWhole,
                          Kind::kSixelWhole, Kind::kKittyPatches, Kind::kKittyEdits}) {
    for (const auto& [columns, rows] :
         {std::pair{80, 24}, std::pair{160, 50}, std::pair{192, 54}}) {
      bench->Args({static_cast<std::int64_t>(kind), columns, rows});
    }
  }
  bench->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_PictureStream)->Apply(Sizes);

}  // namespace
