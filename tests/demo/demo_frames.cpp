// The demo's screen at chosen moments, for end-to-end tests that compare a
// real display with it: the demo runs on the fake host (its random sequence
// is fixed, so every run is the same) and each screen from the title (0)
// through FIRST..LAST characters is written to OUTPUT as 320 x 200 pixels of
// 8-bit red, green and blue, the framebuffer through the DAC, one screen after
// the other with no header.
// Usage: demo_frames OUTPUT FIRST LAST   (0 <= FIRST <= LAST <= 20000)

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "support/demo_run_fixture.h"
#include "support/png.h"

namespace {

constexpr int kMostCharacters = 20000;

class Frames final : public velmox::testing::DemoRunTest {
 public:
  // Writes the screens from `first` through `last` characters to `out`, and
  // returns how many it saw in all (last + 1 when the run got there).
  int Write(int first, int last, std::ostream& out) {
    return RunThroughRgb(first, last, [&](int, const velmox::testing::RgbPicture& screen) {
      std::string rgb;
      rgb.reserve(screen.pixels.size() * 3);
      for (const std::uint32_t colour : screen.pixels) {
        rgb += static_cast<char>((colour >> 16) & 0xFFU);
        rgb += static_cast<char>((colour >> 8) & 0xFFU);
        rgb += static_cast<char>(colour & 0xFFU);
      }
      out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
    });
  }

 private:
  void TestBody() override {}
};

bool ParseCount(const char* text, int& count) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > kMostCharacters) return false;
  count = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 0;
  int last = 0;
  if (argc != 4 || !ParseCount(argv[2], first) || !ParseCount(argv[3], last) || first > last) {
    std::cerr << "usage: demo_frames OUTPUT FIRST LAST (0 <= FIRST <= LAST <= " << kMostCharacters
              << ")\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  if (!out) {
    std::cerr << "demo_frames: cannot write " << argv[1] << "\n";
    return 1;
  }
  Frames frames;
  const int seen = frames.Write(first, last, out);
  out.close();
  if (!out || seen != last + 1) {
    std::cerr << "demo_frames: the screens were not all written\n";
    return 1;
  }
  return 0;
}
