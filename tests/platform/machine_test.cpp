#include "platform/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "platform/display_service.h"
#include "platform/host_stop.h"
#include "support/fake_host.h"

namespace velmox::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A display that notes how it is used. It names a descriptor, so that every
// wait of the machine goes to the host, even one that does not wait.
class NotingDisplay final : public DisplayDevice {
 public:
  static constexpr int kDescriptor = 7;
  bool can_show = true;
  bool fails_to_open = false;
  // The lines told when it opened last, when `told` is set.
  const std::vector<std::string>* told = nullptr;
  std::vector<std::string> told_at_open;
  int opens = 0;
  int closes = 0;
  int toggles = 0;

  // The first text is what the display found wrong and the second what it would need; either may
  // be empty.
  DisplayShortfall shortfall;

  bool CanShowGraphics() override { return can_show; }
  DisplayShortfall Shortfall() const override { return shortfall; }
  void Open() override {
    if (fails_to_open) throw HostStop(HostStop::Reason::kDisplayFailed, "no window");
    if (told != nullptr) told_at_open = *told;
    ++opens;
  }
  void Close() override { ++closes; }
  void Present(const Vga& /*vga*/, Clock::time_point /*now*/) override {}
  WaitPlan Waits(Clock::time_point /*now*/) const override {
    WaitPlan plan;
    plan.Add(kDescriptor);
    return plan;
  }
  void Pump(const Vga& /*vga*/, Readiness /*ready*/, Keyboard& /*keyboard*/,
            Clock::time_point /*now*/) override {}
  void ToggleFullScreen() override { ++toggles; }
};

// A host whose waits end at once, noted, with the descriptor `ready_fd`
// ready when it is watched.
class NotingHost final : public Host {
 public:
  std::vector<nanoseconds> waits;
  int ready_fd = -1;
  Clock::time_point Now() override { return Clock::now(); }
  Readiness Wait(std::span<const Watch> watches, nanoseconds wait) override {
    waits.push_back(wait);
    Readiness ready = 0;
    for (std::size_t i = 0; i < watches.size(); ++i) {
      if (watches[i].fd >= 0 && watches[i].fd == ready_fd) ready |= 1U << i;
    }
    return ready;
  }
  void Sleep(nanoseconds /*wait*/) override {}
};
// A terminal on standard input that notes how often it is read.
class NotingInput final : public InputSource {
 public:
  int pumps = 0;
  int descriptor() const override { return 5; }
  void Pump(Keyboard& /*keyboard*/, Host::Clock::time_point /*now*/) override { ++pumps; }
  std::optional<Host::Clock::time_point> deadline() const override { return std::nullopt; }
};

class MachineTest : public ::testing::Test {
 protected:
  velmox::testing::FakeDos dos;
  NotingHost host;
  Machine machine{dos, host};
  NotingDisplay first;
  NotingDisplay second;
};

// Before a display is added the query goes unanswered. With two, the first is passed over without
// being opened, and going back to text mode closes the one that was open.
TEST_F(MachineTest, QueryPicksTheFirstDisplayThatCanShowThePicture) {
  EXPECT_FALSE(machine.QueryFunctionality().answered) << "no display at all";
  first.can_show = false;
  machine.AddDisplay(first);
  machine.AddDisplay(second);
  EXPECT_TRUE(machine.QueryFunctionality().mode13_supported);
  machine.SetVideoMode(kGraphicsMode320x200);
  EXPECT_EQ(first.opens, 0);
  EXPECT_EQ(second.opens, 1);
  EXPECT_EQ(machine.open_display(), &second);
  machine.SetVideoMode(kTextMode80x25);
  EXPECT_EQ(second.closes, 1);
  EXPECT_EQ(machine.open_display(), nullptr);
}

TEST_F(MachineTest, ADisplayThatFailsToOpenGivesWayToTheNext) {
  first.fails_to_open = true;
  second.told = &dos.diagnostics;
  machine.AddDisplay(first);
  machine.AddDisplay(second);
  ASSERT_TRUE(machine.QueryFunctionality().answered);
  machine.SetVideoMode(kGraphicsMode320x200);
  EXPECT_EQ(machine.open_display(), &second);
  EXPECT_EQ(machine.vga().mode(), kGraphicsMode320x200);
  const std::vector<std::string> reason{"no window; the next display shows the picture"};
  EXPECT_EQ(second.told_at_open, reason) << "its reason before the next display opens";
  EXPECT_EQ(dos.diagnostics, reason) << "once";

  velmox::testing::FakeDos alone_dos;
  Machine alone(alone_dos, host);
  alone.AddDisplay(first);
  ASSERT_TRUE(alone.QueryFunctionality().answered);
  EXPECT_THROW(alone.SetVideoMode(kGraphicsMode320x200), HostStop) << "none left to try";
  EXPECT_TRUE(alone_dos.diagnostics.empty()) << "the reason ends the run instead";
}

// Findings are joined by "; " in the order the displays were added, or replaced by a general
// sentence if there are none. Needs follow after "it needs", the later display's first: in the
// first row "at least 40×24" from the second display precedes "a desktop for a window" from the
// first. Empty texts leave no separator behind.
TEST(MachineShortfallTest, OneLineSaysWhatEachDisplayFoundAndWhatWouldWork) {
  struct Case {
    DisplayShortfall first, second;
    const char* line;
  };
  const Case cases[] = {
      {{"", "a desktop for a window"},
       {"the terminal is 39×24", "at least 40×24"},
       "the terminal is 39×24; it needs at least 40×24, or a desktop for a window"},
      {{"the window cannot open on x11: gone", ""},
       {"no terminal", "a terminal of at least 40×24"},
       "the window cannot open on x11: gone; no terminal; it needs a terminal of at least 40×24"},
      {{"", ""}, {"", ""}, "no display can show the picture"},
      {{"", "a desktop for a window"},
       {"", ""},
       "no display can show the picture; it needs a desktop for a window"},
  };
  for (const Case& c : cases) {
    velmox::testing::FakeDos dos;
    velmox::testing::SleepingHost host;
    Machine machine(dos, host);
    NotingDisplay first;
    NotingDisplay second;
    // Neither display can show the picture, so the query has to explain itself through a
    // diagnostic.
    first.can_show = second.can_show = false;
    first.shortfall = c.first;
    second.shortfall = c.second;
    machine.AddDisplay(first);
    machine.AddDisplay(second);
    EXPECT_FALSE(machine.QueryFunctionality().mode13_supported);
    EXPECT_FALSE(machine.QueryFunctionality().mode13_supported);
    EXPECT_EQ(dos.diagnostics, std::vector<std::string>{c.line}) << "once, however often asked";
  }
}

TEST_F(MachineTest, ADisplayPassedOverIsToldOfOnlyWhenItFoundSomething) {
  first.can_show = false;
  first.shortfall = {"", "a desktop for a window"};
  machine.AddDisplay(first);
  machine.AddDisplay(second);
  EXPECT_TRUE(machine.QueryFunctionality().mode13_supported);
  EXPECT_TRUE(dos.diagnostics.empty()) << "no desktop is nothing wrong";

  // A second machine with its own DOS starts with no diagnostics. This time the display passed
  // over has a finding, which is reported once although the query is made twice.
  velmox::testing::FakeDos other_dos;
  velmox::testing::SleepingHost other_host;
  Machine other(other_dos, other_host);
  first.shortfall = {"the window cannot open on x11: gone", ""};
  other.AddDisplay(first);
  other.AddDisplay(second);
  EXPECT_TRUE(other.QueryFunctionality().mode13_supported);
  EXPECT_TRUE(other.QueryFunctionality().mode13_supported);
  EXPECT_EQ(other_dos.diagnostics,
            std::vector<std::string>{
                "the window cannot open on x11: gone; the next display shows the picture"});
}

// The first ReadKey takes the queued key. The second finds the queue empty and no source that
// could fill it, so it throws rather than wait forever.
TEST_F(MachineTest, AKeyWaitWithNothingThatCouldGiveAKeyEnds) {
  machine.keyboard().Push(KeyEntry{0x61, 0x1E});
  EXPECT_EQ(machine.ReadKey().character, 0x61) << "a key already waiting is taken";
  EXPECT_THROW(machine.ReadKey(), HostStop) << "no display open and no terminal";
}

TEST_F(MachineTest, ARepeatedClockReadingSleepsUntilTheNextHundredth) {
  machine.AddDisplay(first);
  machine.QueryFunctionality();
  machine.SetVideoMode(kGraphicsMode320x200);
  int reads = 0;
  dos.until_next_hundredth = milliseconds(3);
  dos.clock = [&reads] { return velmox::testing::ReadingAt(reads++ < 2 ? 7 : 8); };
  machine.GetTime();
  EXPECT_TRUE(host.waits.empty()) << "a first reading does not wait";
  EXPECT_EQ(machine.GetTime(), velmox::testing::ReadingAt(8)) << "read again after the sleep";
  ASSERT_EQ(host.waits.size(), 1U);
  EXPECT_GT(host.waits[0], nanoseconds::zero());
  EXPECT_EQ(host.waits[0], milliseconds(3));
}

// With a key already waiting the display would not wait: the sleep is a plain
// one of a hundredth at most, after the display was served.
TEST_F(MachineTest, AClockSleepWithAKeyWaitingServesTheDisplayFirst) {
  machine.AddDisplay(first);
  machine.QueryFunctionality();
  machine.SetVideoMode(kGraphicsMode320x200);
  int reads = 0;
  dos.until_next_hundredth = std::chrono::microseconds(200);
  dos.clock = [&reads] { return velmox::testing::ReadingAt(reads++ < 2 ? 7 : 8); };
  machine.GetTime();
  machine.keyboard().Push({'a', 0x1E});
  EXPECT_EQ(machine.GetTime(), velmox::testing::ReadingAt(8));
  ASSERT_EQ(host.waits.size(), 1U);
  EXPECT_EQ(host.waits[0], nanoseconds::zero());
}

TEST_F(MachineTest, BackToBackEmptyKeyChecksWaitBriefly) {
  machine.AddDisplay(first);
  machine.QueryFunctionality();
  machine.SetVideoMode(kGraphicsMode320x200);
  EXPECT_FALSE(machine.CheckKey());
  EXPECT_FALSE(machine.CheckKey());
  const auto longest = *std::max_element(host.waits.begin(), host.waits.end());
  EXPECT_GT(longest, nanoseconds::zero()) << "the second empty check idles";
  EXPECT_LE(longest, milliseconds(10));
  host.waits.clear();
  machine.keyboard().Push({'a', 0x1E});
  EXPECT_TRUE(machine.CheckKey());
  for (const auto wait : host.waits) EXPECT_EQ(wait, nanoseconds::zero()) << "a key never waits";
}

// Keys read from redirected standard input: a key typed into the display
// stays in the queue, which nothing reads then, and the looks at standard
// input still idle instead of spinning on it; so does the clock's sleep.
TEST_F(MachineTest, AKeyInTheQueueDoesNotEndTheWaitsForStandardInput) {
  dos.stdin_is_console = false;
  dos.stdin_ends = false;
  machine.AddDisplay(first);
  machine.QueryFunctionality();
  machine.SetVideoMode(kGraphicsMode320x200);
  machine.keyboard().Push({'a', 0x1E});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(machine.ReadStdin().result, StdinRead::Result::kNothingWaiting);
  }
  ASSERT_EQ(host.waits.size(), 3U);
  EXPECT_GT(host.waits[2], nanoseconds::zero()) << "the third empty look idles";
  host.waits.clear();
  int reads = 0;
  dos.until_next_hundredth = std::chrono::microseconds(200);
  dos.clock = [&reads] { return velmox::testing::ReadingAt(reads++ < 2 ? 7 : 8); };
  machine.GetTime();
  EXPECT_EQ(machine.GetTime(), velmox::testing::ReadingAt(8));
  ASSERT_EQ(host.waits.size(), 1U);
  EXPECT_EQ(host.waits[0], std::chrono::microseconds(200)) << "the display is served while asleep";
  EXPECT_EQ(machine.keyboard().size(), 1U);
}

TEST_F(MachineTest, EmptyKeyChecksWaitLongerUntilThePictureChanges) {
  machine.AddDisplay(first);
  machine.QueryFunctionality();
  machine.SetVideoMode(kGraphicsMode320x200);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(machine.CheckKey());
  ASSERT_EQ(host.waits.size(), 6U);
  EXPECT_GT(host.waits[5], host.waits[2]) << "the wait grows while the checks stay empty";
  host.waits.clear();
  machine.vga().SetCursor(0, {1, 1});  // no change of the picture
  EXPECT_FALSE(machine.CheckKey());
  machine.vga().LoadDac(0, std::vector<DacEntry>{{1, 2, 3}});
  EXPECT_FALSE(machine.CheckKey());
  ASSERT_EQ(host.waits.size(), 2U);
  EXPECT_GT(host.waits[0], milliseconds(2));
  EXPECT_EQ(host.waits[1], nanoseconds::zero()) << "a changed picture is other work";
}

TEST_F(MachineTest, TheTerminalIsReadOnlyWhenTheWaitMarkedIt) {
  NotingInput input;
  machine.SetTerminalInput(&input);
  machine.AddDisplay(first);
  machine.QueryFunctionality();
  machine.SetVideoMode(kGraphicsMode320x200);
  for (int i = 0; i < 3; ++i) machine.CheckKey();
  machine.GetTime();
  EXPECT_EQ(input.pumps, 0);
  host.ready_fd = input.descriptor();
  machine.CheckKey();
  EXPECT_EQ(input.pumps, 1);
}

// Alt+Enter reaches the machine from the PC keyboard as a request, not a key:
// the open display switches, once.
TEST_F(MachineTest, AFullScreenRequestSwitchesTheOpenDisplayAndGivesNoKey) {
  machine.AddDisplay(first);
  machine.QueryFunctionality();
  machine.keyboard().RequestFullScreenToggle();
  EXPECT_FALSE(machine.CheckKey()) << "with no display open";
  EXPECT_EQ(first.toggles, 0);
  machine.SetVideoMode(kGraphicsMode320x200);
  machine.keyboard().RequestFullScreenToggle();
  EXPECT_FALSE(machine.CheckKey());
  EXPECT_FALSE(machine.CheckKey());
  EXPECT_EQ(first.toggles, 1);
}

// With a longer key wait, a run of key checks with nothing between them grows
// its wait up to that limit; a clock read that finds a new hundredth or a
// drawing between two checks starts it again from no wait at all, since the
// loop may be waiting for something other than a key.
TEST_F(MachineTest, OnlyAKeyWaitWaitsForTheLongerLimit) {
  constexpr auto kLimit = std::chrono::hours(1);
  machine.SetKeyWaitLimit(kLimit);
  machine.AddDisplay(first);
  machine.QueryFunctionality();
  machine.SetVideoMode(kGraphicsMode320x200);
  const auto longest_wait_of = [&](const auto& between) {
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(machine.CheckKey());
    between();
    host.waits.clear();
    EXPECT_FALSE(machine.CheckKey());
    return *std::max_element(host.waits.begin(), host.waits.end());
  };
  EXPECT_EQ(longest_wait_of([] {}), kLimit);
  EXPECT_LE(longest_wait_of([&] { machine.GetTime(); }), milliseconds(10));
  EXPECT_LE(longest_wait_of([&] {
              machine.vga().LoadDac(0, std::vector<DacEntry>{{63, 0, 0}});
            }),
            milliseconds(10));
  EXPECT_EQ(longest_wait_of([] {}), kLimit);
}

// A host on a clock of its own: a wait that finds `ready` passes a
// millisecond, one that finds nothing passes its whole time.
class SteppingHost final : public Host {
 public:
  Readiness ready = 0;
  std::vector<nanoseconds> waits;
  Clock::time_point now{std::chrono::hours(1)};
  Clock::time_point Now() override { return now; }
  Readiness Wait(std::span<const Watch> /*watches*/, nanoseconds wait) override {
    waits.push_back(wait);
    now += ready != 0 ? milliseconds(1) : wait;
    return ready;
  }
  void Sleep(nanoseconds wait) override { now += wait; }
};

// A display whose one descriptor the host finds ready; its pumps bring a key
// at the `key_at`-th. It asks to be pumped by `deadline`, if set.
class ScriptedDisplay final : public DisplayDevice {
 public:
  int key_at = 0;
  int pumps = 0;
  int presents = 0;
  std::vector<Readiness> pumped;
  std::optional<Clock::time_point> deadline;
  bool CanShowGraphics() override { return true; }
  void Open() override {}
  void Close() override {}
  void Present(const Vga& /*vga*/, Clock::time_point /*now*/) override { ++presents; }
  WaitPlan Waits(Clock::time_point /*now*/) const override {
    WaitPlan plan;
    plan.Add(NotingDisplay::kDescriptor);
    plan.deadline = deadline;
    return plan;
  }
  void Pump(const Vga& /*vga*/, Readiness ready, Keyboard& keyboard,
            Clock::time_point /*now*/) override {
    pumped.push_back(ready);
    if (++pumps == key_at) keyboard.Push({'k', 0x25});
  }
};

TEST(DisplayServiceTest, WhatTheDisplayAloneReadsDoesNotEndTheWaitAKeyDoes) {
  SteppingHost host;
  host.ready = 1;
  ScriptedDisplay display;
  display.key_at = 3;
  Vga vga;
  Keyboard keyboard;
  NothingToRead found;
  EXPECT_FALSE(ServeDisplay(host, &display, vga, keyboard,
                            ServiceRequest{.wait = milliseconds(50), .extra_fd = 5, .deadline = {}},
                            found));
  EXPECT_EQ(display.presents, 1);
  EXPECT_EQ(display.pumped, (std::vector<Readiness>{1, 1, 1}));
  EXPECT_EQ(host.waits,
            (std::vector<nanoseconds>{milliseconds(50), milliseconds(49), milliseconds(48)}))
      << "one wait, going on for what is left of it";
  EXPECT_EQ(keyboard.Take(), (KeyEntry{'k', 0x25}));
}

TEST(DisplayServiceTest, TheDisplaysDeadlineEndsTheWaitAndItIsPumped) {
  SteppingHost host;
  ScriptedDisplay display;
  display.deadline = host.now + milliseconds(30);
  Vga vga;
  Keyboard keyboard;
  NothingToRead found;
  ServeDisplay(host, &display, vga, keyboard,
               ServiceRequest{.wait = std::chrono::hours(1), .extra_fd = -1, .deadline = {}},
               found);
  EXPECT_EQ(host.waits, std::vector<nanoseconds>{milliseconds(30)});
  EXPECT_EQ(display.pumped, std::vector<Readiness>{0}) << "pumped at its time, nothing ready";
  // A look right after a wait that ran its course and found nothing is left out.
  ServeDisplay(host, &display, vga, keyboard,
               ServiceRequest{.wait = nanoseconds::zero(), .extra_fd = -1, .deadline = {}}, found);
  EXPECT_EQ(host.waits.size(), 1U);
  EXPECT_EQ(display.presents, 2) << "the picture is shown all the same";
}

}  // namespace
}  // namespace velmox::platform
