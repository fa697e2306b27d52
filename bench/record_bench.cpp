// What one frame of the recording costs: the demo's stream (a glyph in a
// new colour at the next cell, rows 1 to 24 scrolled up once full) put into
// the VGA model, then shown to the recording (--record), which writes the
// changed cell as a frame to a GIF in a folder of its own (VELMOX_BENCH_DIR,
// else the temporary folder). The arguments: the picture size (0 the 4:3
// picture, 1600 x 1200; 1 the framebuffer's own) and whether the rows scroll
// (1, every 40th character; 0: the stream starts again at the top instead,
// each frame a cell at most). The CPU column is this
// process's time per character, the kernel's share of the write included;
// `bytes` the file's bytes per character.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/capture/gif_recording.h"
#include "platform/host.h"
#include "platform/pc/vga.h"

namespace {

using namespace velmox::platform;  // NOLINT(google-build-using-namespace)

constexpr int kStreamRows = 24;

// The demo's stream into the VGA model, one character at a time, with the
// standard palette's first 16 colours and a grey ramp of the rest.
class Stream {
 public:
  // `scrolls`: the rows scroll up once full, as in the demo; else the
  // stream starts again at the top, over what it drew.
  explicit Stream(bool scrolls) : scrolls_(scrolls) {
    vga_.SetMode(kGraphicsMode320x200);
    std::array<DacEntry, kDacEntries> palette{};
    for (int i = 0; i < kDacEntries; ++i) {
      const auto level = static_cast<std::uint8_t>(i % 64);
      palette[static_cast<std::size_t>(i)] = DacEntry{level, level, level};
    }
    vga_.LoadDac(0, palette);
  }

  const Vga& vga() const { return vga_; }
  // Whether the next character scrolls the rows up first.
  bool ScrollsNext() const {
    return scrolls_ && column_ == kCellColumns && row_ + 1 == kStreamRows;
  }

  void Next() {
    if (column_ == kCellColumns) {
      column_ = 0;
      if (row_ + 1 == kStreamRows) {
        if (scrolls_) {
          vga_.ScrollUp(1, 0, 0, 0, kStreamRows - 1, kCellColumns - 1);
        } else {
          row_ = 0;
        }
      } else {
        ++row_;
      }
    }
    vga_.SetCursor(0, {static_cast<std::uint8_t>(row_), static_cast<std::uint8_t>(column_)});
    vga_.WriteCharAttr(code_, colour_, 0, 1);
    ++column_;
    // Codes and colours stepped by primes, so that the pairs do not repeat soon.
    code_ = static_cast<std::uint8_t>(33 + ((code_ - 33 + 7) % 223));
    colour_ = static_cast<std::uint8_t>(1 + ((colour_ - 1 + 11) % 255));
  }

 private:
  Vga vga_;
  bool scrolls_ = true;
  int row_ = 0;
  int column_ = 0;
  std::uint8_t code_ = 33;
  std::uint8_t colour_ = 1;
};

std::filesystem::path BenchFolder() {
  const char* chosen = std::getenv("VELMOX_BENCH_DIR");
  const std::filesystem::path parent =
      chosen != nullptr ? std::filesystem::path(chosen) : std::filesystem::temp_directory_path();
  std::string folder = (parent / "velmox-record-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return {};
  return folder;
}

// A recording at `size` of `stream` into a file of a folder of its own,
// gone at the end, shown a picture each tenth of a second.
class BenchRecording {
 public:
  BenchRecording(PictureSize size, const Stream& stream) : recording_(size, stream.vga().dac()) {
    folder_ = BenchFolder();
    if (folder_.empty()) {
      error_ = "cannot make a folder for the file";
      return;
    }
    path_ = (folder_ / "run.gif").string();
    error_ = recording_.Open(path_);
  }
  ~BenchRecording() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  BenchRecording(const BenchRecording&) = delete;
  BenchRecording& operator=(const BenchRecording&) = delete;

  // Shows the stream's first picture; false, with the error given to
  // `state`, when the file could not be made.
  bool Start(benchmark::State& state, const Stream& stream) {
    if (!error_.empty()) {
      state.SkipWithError(error_.c_str());
      return false;
    }
    recording_.Shown(stream.vga(), now_);
    return true;
  }
  // Shows the stream's picture a tenth of a second after the last.
  void Show(const Stream& stream) {
    now_ += std::chrono::milliseconds(100);
    benchmark::DoNotOptimize(recording_.Shown(stream.vga(), now_));
  }
  // Ends the recording; false, with the error given to `state`, when a
  // write failed.
  bool Stop(benchmark::State& state) {
    recording_.Stopped(now_);
    if (recording_.error().empty()) return true;
    state.SkipWithError(recording_.error().c_str());
    return false;
  }
  double FileBytes() const { return static_cast<double>(std::filesystem::file_size(path_)); }

 private:
  GifRecording recording_;
  std::filesystem::path folder_;
  std::string path_;
  std::string error_;
  Host::Clock::time_point now_ = Host::Clock::time_point{} + std::chrono::hours(1);
};

PictureSize SizeOf(const benchmark::State& state) {
  return state.range(0) == 0 ? PictureSize::kFourByThree : PictureSize::kFramebuffer;
}

// One character after the other, as fast as they come: the CPU column is
// the time per character.
void BM_RecordFrame(benchmark::State& state) {
  Stream stream(state.range(1) != 0);
  BenchRecording file(SizeOf(state), stream);
  if (!file.Start(state, stream)) return;
  for (auto _ : state) {
    stream.Next();
    file.Show(stream);
  }
  if (!file.Stop(state)) return;
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = file.FileBytes() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RecordFrame)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"framebuffer", "scrolls"})
    ->Iterations(20000);

// This thread's CPU time so far, in microseconds.
double ThreadMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return (static_cast<double>(now.tv_sec) * 1e6) + (static_cast<double>(now.tv_nsec) / 1e3);
}

// The demo's stream, scrolls and all, one character each 5 ms, as the run
// gives them (with caches gone cold between, and the file's time moved on
// at each write): this thread's CPU time in the recording for each
// character, for those that do not scroll (`char_us`) and those that do
// (`scroll_us`, one in 40).
void BM_RecordFramePaced(benchmark::State& state) {
  Stream stream(true);
  BenchRecording file(SizeOf(state), stream);
  if (!file.Start(state, stream)) return;
  double char_us = 0;
  double scroll_us = 0;
  int char_count = 0;
  int scroll_count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool scrolls = stream.ScrollsNext();
    stream.Next();
    state.ResumeTiming();
    const double before = ThreadMicroseconds();
    file.Show(stream);
    const double spent = ThreadMicroseconds() - before;
    (scrolls ? scroll_us : char_us) += spent;
    ++(scrolls ? scroll_count : char_count);
  }
  if (!file.Stop(state)) return;
  state.counters["char_us"] = char_count > 0 ? char_us / char_count : 0;
  state.counters["scroll_us"] = scroll_count > 0 ? scroll_us / scroll_count : 0;
}
BENCHMARK(BM_RecordFramePaced)->Arg(0)->Arg(1)->ArgName("framebuffer")->Iterations(1200);

}  // namespace
