// The machine's clock sleeps against a simulated clock, over a whole day: the
// demo's pacing wait (read the clock, note floor(10 x TimeOfDay), read again
// until that count differs) must end at exactly the reading it ends at when
// the clock is read afresh at the start of every hundredth, and the sleeps
// must come down to one per character once the waits have been seen.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "platform/dos.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace velmox::platform {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr int kHundredthsPerDay = 8'640'000;
constexpr int kTenthsPerDay = kHundredthsPerDay / 10;
constexpr nanoseconds kHundredth = milliseconds(10);
constexpr nanoseconds kDay = kHundredth * kHundredthsPerDay;

// Whether tenth `k` of the day begins a hundredth late: TimeOfDay at its first
// hundredth, k / 10 seconds rounded to single precision, lies below k / 10.
// The rounding is the C library's decimal conversion, not the code's own.
std::vector<bool> LateTenths() {
  std::vector<bool> late(kTenthsPerDay);
  std::array<char, 16> text{};
  for (int k = 0; k < kTenthsPerDay; ++k) {
    std::snprintf(text.data(), text.size(), "%d.%d", k / 10, k % 10);
    const float seconds = std::strtof(text.data(), nullptr);
    late[static_cast<std::size_t>(k)] = static_cast<double>(seconds) * 10.0 < k;
  }
  return late;
}

const std::vector<bool>& Late() {
  static const std::vector<bool> late = LateTenths();
  return late;
}

int HundredthsOf(const TimeReading& time) {
  return ((time.hour * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
}

// floor(10 x TimeOfDay) at hundredth `c`, from the late tenths.
int TenthsAt(int c) {
  const int k = c / 10;
  return c % 10 == 0 && Late()[static_cast<std::size_t>(k)] ? k - 1 : k;
}

// The first hundredth after `c` where the count of tenths differs from the
// count at `c`: where a wait whose mark was read at `c` ends when the clock is
// read at every hundredth.
int WaitEndAfter(int c) {
  int end = (c + 1) % kHundredthsPerDay;
  while (TenthsAt(end) == TenthsAt(c)) end = (end + 1) % kHundredthsPerDay;
  return end;
}

// A clock that moves only when told to: by the display's waits and by the
// work the test says the program did.
struct SimulatedTime {
  nanoseconds now{};          // since midnight
  nanoseconds since_start{};  // the monotonic clock
  void Pass(nanoseconds span) {
    now = (now + span) % kDay;
    since_start += span;
  }
  int Hundredth() const { return static_cast<int>(now / kHundredth); }
};

class SimulatedDos final : public Dos {
 public:
  explicit SimulatedDos(SimulatedTime& time) : time_(time) {}
  bool IsConsole(int /*handle*/) override { return true; }
  StdinRead ReadStdin() override { return {}; }
  int StdinDescriptor() const override { return -1; }
  void WriteStdout(std::span<const std::uint8_t> /*bytes*/) override {}
  void DirectConsoleOutput(std::uint8_t /*byte*/) override {}
  ClockReading GetTime() override {
    const int c = time_.Hundredth();
    ClockReading reading;
    reading.time = {.hour = static_cast<std::uint8_t>(c / 360'000),
                    .minute = static_cast<std::uint8_t>(c / 6000 % 60),
                    .second = static_cast<std::uint8_t>(c / 100 % 60),
                    .hundredths = static_cast<std::uint8_t>(c % 100)};
    reading.until_next_hundredth = kHundredth * (c + 1) - time_.now;
    return reading;
  }
  bool CtrlCChecking() override { return false; }
  void SwitchCtrlCCheckingOff() override {}
  void RestoreCtrlCChecking() override {}
  void WriteDiagnostic(std::string_view /*line*/) override {}
  std::optional<std::string> Environment(std::string_view /*name*/) override {
    return std::nullopt;
  }

 private:
  SimulatedTime& time_;
};

// The host's clock and waits on the same simulated time: a wait finds no
// input and runs its full length (and `late_once` more, once). The waits that
// serve the display are counted apart from the plain sleeps: every sleep of
// the clock is to go through the display's wait, so that it is served
// meanwhile.
class SimulatedHost final : public Host {
 public:
  explicit SimulatedHost(SimulatedTime& time) : time_(time) {}
  int sleeps = 0;
  int waits = 0;
  nanoseconds longest{};
  nanoseconds late_once{};  // how much later than asked the next wait ends
  Clock::time_point Now() override { return Clock::time_point(time_.since_start); }
  Readiness Wait(std::span<const Watch> /*watches*/, nanoseconds wait) override {
    if (wait > nanoseconds::zero()) {
      ++waits;
      longest = std::max(longest, wait);
      time_.Pass(wait + late_once);
      late_once = {};
    }
    return 0;
  }
  void Sleep(nanoseconds wait) override {
    if (wait > nanoseconds::zero()) {
      ++sleeps;
      time_.Pass(wait);
    }
  }

 private:
  SimulatedTime& time_;
};

// A display with nothing to show and no input of its own.
class SimulatedDisplay final : public DisplayDevice {
 public:
  bool CanShowGraphics() override { return true; }
  void Open() override {}
  void Close() override {}
  void Present(const Vga& /*vga*/, Clock::time_point /*now*/) override {}
  WaitPlan Waits(Clock::time_point /*now*/) const override { return {}; }
  void Pump(const Vga& /*vga*/, Readiness /*ready*/, Keyboard& /*keyboard*/,
            Clock::time_point /*now*/) override {}
};

class SimulatedDay : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.AddDisplay(display);
    machine.QueryFunctionality();
    machine.SetVideoMode(kGraphicsMode320x200);
  }

  // One pass of the demo's loop: the key check, the pacing wait (its reads
  // with no pause between them), then the print, which takes `work` of
  // simulated time. Returns the hundredth the mark was read at and the
  // reading the wait ended at.
  struct Pass {
    int mark;
    int end;
  };
  Pass DemoPass(nanoseconds work) {
    EXPECT_FALSE(machine.CheckKey());
    const int mark = HundredthsOf(machine.GetTime());
    int reading = mark;
    for (int reads = 0; TenthsAt(reading) == TenthsAt(mark) && reads < 10'000; ++reads) {
      reading = HundredthsOf(machine.GetTime());
    }
    machine.vga().WriteCharAttr('A', 14, 0, 1);
    time.Pass(work);
    return {mark, reading};
  }

  // A wait for the next hundredth: it ends at the first reading that differs
  // from its first one.
  Pass HundredthPass(nanoseconds work) {
    EXPECT_FALSE(machine.CheckKey());
    const int mark = HundredthsOf(machine.GetTime());
    int reading = mark;
    for (int reads = 0; reading == mark && reads < 10'000; ++reads) {
      reading = HundredthsOf(machine.GetTime());
    }
    machine.vga().WriteCharAttr('B', 14, 0, 1);
    time.Pass(work);
    return {mark, reading};
  }

  SimulatedTime time;
  SimulatedDos dos{time};
  SimulatedHost host{time};
  Machine machine{dos, host};
  SimulatedDisplay display;
};

TEST(LateTenths, AsManyAsTheDayHas) {
  int late = 0;
  for (int k = 0; k < kTenthsPerDay; ++k) late += Late()[static_cast<std::size_t>(k)] ? 1 : 0;
  EXPECT_EQ(late, 345'598);
  EXPECT_TRUE(Late()[7]) << "0.7 s rounds to 0.699999988";
  EXPECT_FALSE(Late()[1]) << "0.1 s rounds to 0.100000001";
}

// From the last hundredths before midnight through the whole next day: every
// tenth's character at the very reading where the clock read at each
// hundredth's start ends the wait, the same simulated instant.
TEST_F(SimulatedDay, EveryCharacterAtTheMomentOfTheHundredthByHundredthWait) {
  time.now = kHundredth * (kHundredthsPerDay - 5) + microseconds(300);
  int mismatches = 0;
  for (int character = 0; character < kTenthsPerDay; ++character) {
    const Pass pass = DemoPass(microseconds(150));
    const int expected = WaitEndAfter(pass.mark);
    // The work of the print was passed after the wait's end.
    const nanoseconds ended_at = (time.now - microseconds(150) + kDay) % kDay;
    if (pass.end != expected || ended_at != kHundredth * expected) {
      if (++mismatches <= 5) {
        ADD_FAILURE() << "character " << character << ": mark at " << pass.mark << ", ended at "
                      << pass.end << " (" << ended_at.count() << " ns), expected " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(time.Hundredth() / 10, kTenthsPerDay - 1) << "one character a tenth, all day";
  // One sleep per character, and a second one every few characters for the
  // hundredth step that checks the wait still goes on; a tenth at most.
  const int checks = kTenthsPerDay / (IdlePolicy::kWaitsBetweenChecks + 1) + 1;
  const int learning = IdlePolicy::kWaitsToTrust * 11;
  EXPECT_LE(host.waits, kTenthsPerDay + checks + learning);
  EXPECT_LE(host.longest, kHundredth * 11);
  EXPECT_EQ(host.sleeps, 0) << "every sleep served the display";
}

// The demo's waits for one, then waits that end at the next hundredth: these
// are back to hundredth steps after at most the few waits between two checks,
// each of those late by less than a tenth, and every one after it ends at the
// hundredth after its first reading.
TEST_F(SimulatedDay, AWaitThatEndsElsewhereIsBackToHundredthSteps) {
  time.now = kHundredth * 4'000'003 + microseconds(40);
  for (int i = 0; i < 3 * IdlePolicy::kWaitsToTrust; ++i) DemoPass(microseconds(150));
  const int sleeps_before = host.waits;
  DemoPass(microseconds(150));
  EXPECT_EQ(host.waits - sleeps_before, 1) << "the demo's wait sleeps once";

  int late_waits = 0;
  for (int i = 0; i < 2 * (IdlePolicy::kWaitsBetweenChecks + 1); ++i) {
    const Pass pass = HundredthPass(microseconds(150));
    if (pass.end != (pass.mark + 1) % kHundredthsPerDay) {
      ++late_waits;
      EXPECT_EQ(pass.end, WaitEndAfter(pass.mark)) << "late only to where the tenths change";
    }
  }
  EXPECT_LE(late_waits, IdlePolicy::kWaitsBetweenChecks);
  for (int i = 0; i < 20; ++i) {
    const Pass pass = HundredthPass(microseconds(150));
    EXPECT_EQ(pass.end, (pass.mark + 1) % kHundredthsPerDay) << i;
  }
}

// A sleep that ends hundredths late, as on a host slow to run the program:
// the wait ends at the reading after it, where the count has changed, and the
// next waits still sleep once each.
TEST_F(SimulatedDay, ASleepThatEndsLateKeepsTheLongSleeps) {
  time.now = kHundredth * 2'000'007 + microseconds(90);
  for (int i = 0; i < 3 * IdlePolicy::kWaitsToTrust; ++i) DemoPass(microseconds(150));
  host.late_once = milliseconds(34);
  const Pass late = DemoPass(microseconds(150));
  EXPECT_EQ(late.end, WaitEndAfter(late.mark) + 3);
  const int sleeps_before = host.waits;
  for (int i = 0; i < IdlePolicy::kWaitsBetweenChecks; ++i) {
    const Pass pass = DemoPass(microseconds(150));
    EXPECT_EQ(pass.end, WaitEndAfter(pass.mark)) << i;
  }
  EXPECT_LE(host.waits - sleeps_before, IdlePolicy::kWaitsBetweenChecks + 1);
}

// The demo's waits, then one lone clock read between other work: the next
// wait takes hundredth steps again from its start.
TEST_F(SimulatedDay, ALoneClockReadIsBackToHundredthSteps) {
  time.now = kHundredth * 123'456 + microseconds(700);
  for (int i = 0; i < 3 * IdlePolicy::kWaitsToTrust; ++i) DemoPass(microseconds(150));
  EXPECT_FALSE(machine.CheckKey());
  machine.GetTime();
  machine.vga().WriteCharAttr('C', 14, 0, 1);
  host.longest = {};
  DemoPass(microseconds(150));
  EXPECT_LE(host.longest, kHundredth);
}

}  // namespace
}  // namespace velmox::platform
