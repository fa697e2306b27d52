// What drawing one character costs each display, scrolls included: the demo's
// stream (a glyph in a new colour at the next cell, rows 1 to 24 scrolled up
// once full) put into the VGA model, then shown. The peer is the naive
// terminal frame, which reads every cell back and works out every cell's
// terminal colour again.
//
// The terminal is a pseudo-terminal whose other end is drained by a thread;
// the window is a real SDL window on a private Xvfb (skipped when Xvfb cannot
// start). Figures are CPU time of this process per character; the X server's
// own work for the window is not counted. The CPU column is the time per
// character; for the window, the counters split it (thread CPU time) between
// the characters that scroll (`scroll_us`, one in 40) and the others
// (`char_us`).

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/display_service.h"
#include "platform/linux/linux_host.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/vga.h"
#include "platform/picture_pipeline.h"
#include "platform/terminal/cells.h"
#include "platform/terminal/display.h"
#include "platform/terminal/renderer.h"
#include "platform/window/display.h"
#include "platform/window/xvfb_server.h"

namespace {

using namespace velmox::platform;  // NOLINT(google-build-using-namespace)

constexpr int kStreamRows = 24;

// The demo's stream into the VGA model, one character at a time.
class Stream {
 public:
  Stream() {
    vga_.SetMode(kGraphicsMode320x200);
    std::vector<DacEntry> palette(kDacEntries);
    for (int i = 0; i < kDacEntries; ++i) {
      palette[i] =
          DacEntry{static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>((i * 7) % 64),
                   static_cast<std::uint8_t>((i * 13) % 64)};
    }
    vga_.LoadDac(0, palette);
  }

  const Vga& vga() const { return vga_; }
  // Whether the next character scrolls the rows up first.
  bool ScrollsNext() const { return column_ == kCellColumns && row_ + 1 == kStreamRows; }

  void Next() {
    if (column_ == kCellColumns) {
      column_ = 0;
      if (row_ + 1 == kStreamRows) {
        vga_.ScrollUp(1, 0, 0, 0, kStreamRows - 1, kCellColumns - 1);
      } else {
        ++row_;
      }
    }
    vga_.SetCursor(0, {static_cast<std::uint8_t>(row_), static_cast<std::uint8_t>(column_)});
    vga_.WriteCharAttr(code_, colour_, 0, 1);
    ++column_;
    code_ = code_ == 255 ? 33 : static_cast<std::uint8_t>(code_ + 1);
    colour_ = colour_ == 255 ? 1 : static_cast<std::uint8_t>(colour_ + 1);
  }

 private:
  Vga vga_;
  int row_ = 0;
  int column_ = 0;
  std::uint8_t code_ = 33;
  std::uint8_t colour_ = 1;
};

// The CPU time column is the time per character.
// This thread's CPU time so far, in microseconds.
double ThreadMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void Report(benchmark::State& state) { state.SetItemsProcessed(state.iterations()); }

void BM_TerminalFrame(benchmark::State& state) {
  Stream stream;
  TerminalRenderer renderer(state.range(0) != 0 ? ColourMode::kTrueColour : ColourMode::kXterm256);
  std::string out;
  renderer.Render(stream.vga(), {80, 30}, out);
  for (auto _ : state) {
    stream.Next();
    out.clear();
    renderer.Render(stream.vga(), {80, 30}, out);
    benchmark::DoNotOptimize(out.data());
  }
  Report(state);
}

// The frame as it was first written: every cell read back and every cell's
// colour worked out again, each time.
void BM_TerminalFrameNaive(benchmark::State& state) {
  Stream stream;
  CellReader reader;
  PictureCells cells{};
  std::array<std::uint8_t, kCellCount> colours{};
  for (auto _ : state) {
    stream.Next();
    reader.ReadAll(stream.vga(), cells);
    const auto dac = stream.vga().dac();
    for (int i = 0; i < kCellCount; ++i) {
      colours[i] = NearestXtermColour(EightBitColour(dac[cells[i].colour]));
    }
    benchmark::DoNotOptimize(colours.data());
  }
  Report(state);
}

// A pseudo-terminal of 80 x 30 whose output is read away as it comes.
class DrainedTerminal {
 public:
  DrainedTerminal() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 30;
    if (openpty(&controller_, &terminal_, nullptr, nullptr, &size) != 0) return;
    drain_ = std::thread([this] {
      std::array<char, 65536> bytes{};
      while (!stop_ && read(controller_, bytes.data(), bytes.size()) > 0) {
      }
    });
  }
  ~DrainedTerminal() {
    stop_ = true;
    if (terminal_ >= 0) close(terminal_);
    if (drain_.joinable()) drain_.join();
    if (controller_ >= 0) close(controller_);
  }
  DrainedTerminal(const DrainedTerminal&) = delete;
  DrainedTerminal& operator=(const DrainedTerminal&) = delete;
  int fd() const { return terminal_; }

 private:
  int controller_ = -1;
  int terminal_ = -1;
  std::atomic<bool> stop_{false};
  std::thread drain_;
};

// One service of `display` as the machine gives it, on the Linux host.
void Serve(DisplayDevice& display, const Vga& vga, Keyboard& keyboard,
           std::chrono::nanoseconds wait) {
  LinuxHost host;
  NothingToRead found;
  ServeDisplay(host, &display, vga, keyboard,
               ServiceRequest{.wait = wait, .extra_fd = -1, .deadline = {}}, found);
}

void BM_TerminalDisplay(benchmark::State& state) {
  Stream stream;
  Keyboard keyboard;
  std::optional<DrainedTerminal> pty;
  pty.emplace();
  {
    TerminalDisplay display(pty->fd(), ColourMode::kXterm256);
    display.Open();
    Serve(display, stream.vga(), keyboard, std::chrono::nanoseconds::zero());
    for (auto _ : state) {
      stream.Next();
      Serve(display, stream.vga(), keyboard, std::chrono::nanoseconds::zero());
    }
    display.Close();
  }
  Report(state);
}

// The window's picture alone, with no X server: the pipeline's take of each
// character (the sharp scale of its cell, and at a scroll the rows that
// moved), told to a display that only gathers what it would send.
void BM_WindowPicture(benchmark::State& state) {
  Stream stream;
  PicturePipeline picture(PicturePixels::kColours, ScrollFollowing::kMove);
  const bool whole_blocks = state.range(0) != 0;
  picture.SetRoom(
      PictureRoom{.width = whole_blocks ? 1600 : 1280, .height = whole_blocks ? 1200 : 960});
  DrawnArea first;
  picture.Take(stream.vga(), first);
  // [0]: characters that scroll, [1]: the others.
  std::array<double, 2> spent{};
  std::array<long, 2> count{};
  for (auto _ : state) {
    const std::size_t kind = stream.ScrollsNext() ? 0 : 1;
    stream.Next();
    const double before = ThreadMicroseconds();
    DrawnArea changes;
    picture.Take(stream.vga(), changes);
    benchmark::DoNotOptimize(changes.ToSend(picture.width(), picture.height()));
    spent[kind] += ThreadMicroseconds() - before;
    ++count[kind];
  }
  state.counters["scroll_us"] = count[0] > 0 ? spent[0] / static_cast<double>(count[0]) : 0;
  state.counters["char_us"] = count[1] > 0 ? spent[1] / static_cast<double>(count[1]) : 0;
  Report(state);
}

void BM_WindowDisplay(benchmark::State& state) {
  const velmox::test_support::XvfbServer server;
  if (!server.running()) {
    state.SkipWithError(("no Xvfb: " + server.error()).c_str());
    return;
  }
  const velmox::test_support::DisplayEnvironment environment(server.display());
  Stream stream;
  Keyboard keyboard;
  WindowDisplay window;
  if (!window.CanShowGraphics()) {
    state.SkipWithError("no window");
    return;
  }
  window.Open();
  // 1: a window of whole 5 x 6 blocks per pixel, where a scroll moves whole
  // output rows; at the top of the screen, so that all of it is on it.
  if (state.range(0) != 0) {
    SDL_SetWindowPosition(window.window(), 0, 0);
    SDL_SetWindowSize(window.window(), 1600, 1200);
  }
  // The first frames and exposures.
  for (int i = 0; i < 50; ++i) {
    Serve(window, stream.vga(), keyboard, std::chrono::milliseconds(2));
  }
  // [0]: characters that scroll, [1]: the others.
  std::array<double, 2> spent{};
  std::array<long, 2> count{};
  for (auto _ : state) {
    const std::size_t kind = stream.ScrollsNext() ? 0 : 1;
    const double before = ThreadMicroseconds();
    stream.Next();
    Serve(window, stream.vga(), keyboard, std::chrono::nanoseconds::zero());
    spent[kind] += ThreadMicroseconds() - before;
    ++count[kind];
    // The X server shows the frame meanwhile, as it has a tenth of a second
    // to do in the demo: frames back to back would only measure the two
    // processes contending for the connection.
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    state.ResumeTiming();
  }
  window.Close();
  state.counters["scroll_us"] = count[0] > 0 ? spent[0] / static_cast<double>(count[0]) : 0;
  state.counters["char_us"] = count[1] > 0 ? spent[1] / static_cast<double>(count[1]) : 0;
  Report(state);
}

}  // namespace

// 0: the nearest of the 256 xterm colours; 1: 24-bit colour.
BENCHMARK(BM_TerminalFrame)->Arg(0)->Arg(1)->MinTime(2.0);
BENCHMARK(BM_TerminalFrameNaive)->MinTime(2.0);
BENCHMARK(BM_TerminalDisplay)->MinTime(2.0);
// 0: 1280 x 960, where a scroll blends rows anew; 1: 1600 x 1200, whole blocks.
BENCHMARK(BM_WindowPicture)->Arg(0)->Arg(1)->MinTime(1.0);
// 0: the first window (1280 x 960 on this Xvfb); 1: 1600 x 1200.
BENCHMARK(BM_WindowDisplay)->Arg(0)->Arg(1)->MinTime(1.0)->MeasureProcessCPUTime();
