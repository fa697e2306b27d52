#include "numeric/random_source.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "numeric/random_source_testing.h"

namespace velmox::numeric {
namespace {

constexpr double kTwoTo24 = 16'777'216.0;

// The state behind a result: results are exact multiples of 2^-24.
std::uint32_t StateOf(float r) {
  return static_cast<std::uint32_t>(static_cast<double>(r) * kTwoTo24);
}

class RandomSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::RestartRandomSource(); }
};

// The generator's own part of the first draws: the new state and r. What the
// demo makes of them, floor(r x 299) through its own pick code, shows on the
// screen: the twelve draws are the colours and codes of the first six
// characters, which DemoTest.TitleScreenInYellowThenTheFirstTenCharacters
// reads off the cells of a run of the demo.
TEST_F(RandomSourceTest, FirstTwelveCallsFromProgramStart) {
  struct Expected {
    std::uint32_t state;
    double r;
  };
  const Expected table[] = {
      {11'837'123, 0.705547511577606201171875}, {8'949'370, 0.53342401981353759765625},
      {9'722'709, 0.579518616199493408203125},  {4'858'052, 0.2895624637603759765625},
      {5'065'847, 0.301948010921478271484375},  {12'997'982, 0.77474009990692138671875},
      {235'177, 0.014017641544342041015625},    {12'762'824, 0.760723590850830078125},
      {13'664'875, 0.814490020275115966796875}, {11'895'682, 0.70903789997100830078125},
      {760'893, 0.045352756977081298828125},    {6'946'316, 0.4140326976776123046875},
  };
  int call = 0;
  for (const Expected& expected : table) {
    const float r = NextRandom();
    ++call;
    EXPECT_EQ(static_cast<double>(r), expected.r) << "call " << call;
    EXPECT_EQ(StateOf(r), expected.state) << "call " << call;
  }
}

// One pass over the whole period: where the extremes fall, that the largest
// result stays below 1, that the state comes back after exactly 2^24 calls,
// and that the floor of the exact product is the integer quotient of state
// times n by 2^24.
TEST_F(RandomSourceTest, FullPeriodVisitsEveryStateOnce) {
  std::uint64_t first_zero = 0;
  std::uint64_t floor_mismatches = 0;
  const float first = NextRandom();
  float largest = first;
  std::uint64_t first_largest = 1;
  for (std::uint64_t call = 2; call <= (1U << 24); ++call) {
    const float r = NextRandom();
    const std::uint32_t state = StateOf(r);
    if (r == 0.0F && first_zero == 0) first_zero = call;
    if (r > largest) {
      largest = r;
      first_largest = call;
    }
    const auto exact = static_cast<std::uint64_t>(static_cast<double>(r) * 299.0);
    if (exact != (static_cast<std::uint64_t>(state) * 299) >> 24) ++floor_mismatches;
    if (call == (1U << 24)) {
      EXPECT_EQ(state, kRandomStart) << "the start state comes back after 2^24 calls";
    } else {
      ASSERT_NE(state, kRandomStart) << "call " << call;
    }
  }
  EXPECT_EQ(first_zero, 6'488'064U);
  EXPECT_EQ(first_largest, 11'529'709U);
  EXPECT_EQ(static_cast<double>(largest), 0.999999940395355224609375) << "1 - 2^-24";
  EXPECT_LT(largest, 1.0F);
  EXPECT_EQ(floor_mismatches, 0U);
  EXPECT_EQ(NextRandom(), first) << "call 2^24 + 1 repeats call 1";
}

}  // namespace
}  // namespace velmox::numeric
