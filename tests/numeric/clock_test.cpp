#include "numeric/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/program_fixture.h"

namespace velmox::numeric {
namespace {

using velmox::testing::ReadingAt;

constexpr int kHundredthsPerDay = 8'640'000;

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::vector<int>* readings_to_take = nullptr;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::vector<float> times_read;

void ReadClockModule() {
  times_read.clear();
  times_read.reserve(readings_to_take->size());
  for (std::size_t i = 0; i < readings_to_take->size(); ++i) times_read.push_back(TimeOfDay());
  frame::EndProgram();
}

class ClockTest : public velmox::testing::ProgramTest {
 protected:
  // TimeOfDay at each of the given hundredths since midnight.
  std::vector<float> TimesAt(std::vector<int> hundredths) {
    readings_to_take = &hundredths;
    std::size_t next = 0;
    dos.clock = [&] { return ReadingAt(hundredths[next++]); };
    EXPECT_EQ(Run(ReadClockModule), 0);
    readings_to_take = nullptr;
    return times_read;
  }
};

TEST_F(ClockTest, FiguresOfTheDay) {
  const auto times = TimesAt({0, 12 * 360000, kHundredthsPerDay - 1, 70, 71, 25});
  EXPECT_EQ(times[0], 0.0F);
  EXPECT_EQ(times[1], 43200.0F);
  EXPECT_EQ(times[2], 86399.9921875F);
  EXPECT_EQ(static_cast<double>(times[3]), 0.699999988079071044921875);
  EXPECT_EQ(std::floor(static_cast<double>(times[3]) * 10), 6);
  EXPECT_EQ(std::floor(static_cast<double>(times[4]) * 10), 7);
  EXPECT_EQ(times[5], 0.25F) << "quarter seconds are exact";
}

// Every hundredth of the day: the value is the single nearest to c / 100 and
// rises strictly; floor(value * 10) is the whole tenths since midnight except
// at the hundredth where a tenth begins, where it is one less 345,598 times.
TEST_F(ClockTest, EveryHundredthOfTheDay) {
  std::vector<int> day(kHundredthsPerDay);
  for (int c = 0; c < kHundredthsPerDay; ++c) day[static_cast<std::size_t>(c)] = c;
  const std::vector<float> times = TimesAt(day);
  ASSERT_EQ(times.size(), day.size());

  int late_tenths = 0;
  int wrong = 0;
  int not_nearest = 0;
  int not_rising = 0;
  for (int c = 0; c < kHundredthsPerDay; ++c) {
    const float t = times[static_cast<std::size_t>(c)];
    // Nearest single: no other single lies closer to c / 100. Compare in
    // hundredths, where the products are exact enough in double.
    const float below = std::nextafter(t, 0.0F);
    const float above = std::nextafter(t, 1e9F);
    const double error = std::fabs(static_cast<double>(t) * 100 - c);
    if (std::fabs(static_cast<double>(below) * 100 - c) < error ||
        std::fabs(static_cast<double>(above) * 100 - c) < error) {
      ++not_nearest;
    }
    if (c > 0 && !(t > times[static_cast<std::size_t>(c - 1)])) ++not_rising;
    const double tenths = std::floor(static_cast<double>(t) * 10);
    const int tenth = c / 10;  // the whole tenths in c hundredths
    if (tenths == tenth) continue;
    if (c % 10 == 0 && tenths == tenth - 1) {
      ++late_tenths;
      if (std::floor(static_cast<double>(times[static_cast<std::size_t>(c) + 1]) * 10) != tenth) {
        ++wrong;
      }
      continue;
    }
    ++wrong;
  }
  EXPECT_EQ(late_tenths, 345'598);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(not_nearest, 0);
  EXPECT_EQ(not_rising, 0);
}

TEST_F(ClockTest, MidnightFallsBackToZero) {
  const auto times = TimesAt({kHundredthsPerDay - 1, 0});
  EXPECT_LT(times[1], times[0]);
  EXPECT_EQ(times[1], 0.0F);
}

}  // namespace
}  // namespace velmox::numeric
