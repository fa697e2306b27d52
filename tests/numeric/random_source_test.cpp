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

TEST_F(RandomSourceTest, FirstTwelveCallsFromProgramStart) {
  struct Expected {
    std::uint32_t state;
    double r;
    int pick;  // floor(r * 299)
  };
  const Expected table[] = {
      {11'837'123, 0.705547511577606201171875, 210}, {8'949'370, 0.53342401981353759765625, 159},
      {9'722'709, 0.579518616199493408203125, 173},  {4'858'052, 0.2895624637603759765625, 86},
      {5'065'847, 0.301948010921478271484375, 90},   {12'997'982, 0.77474009990692138671875, 231},
      {235'177, 0.014017641544342041015625, 4},      {12'762'824, 0.760723590850830078125, 227},
      {13'664'875, 0.814490020275115966796875, 243}, {11'895'682, 0.70903789997100830078125, 212},
      {760'893, 0.045352756977081298828125, 13},     {6'946'316, 0.4140326976776123046875, 123},
  };
  for (const Expected& expected : table) {
    const float r = NextRandom();
    EXPECT_EQ(static_cast<double>(r), expected.r);
    EXPECT_EQ(StateOf(r), expected.state);
    EXPECT_EQ(static_cast<int>(static_cast<double>(r) * 299.0), expected.pick);
  }
}

// One pass over the whole period: where the extremes fall, that the state
// comes back after exactly 2^24 calls, and that the floor of the exact
// product is the integer quotient of state times n by 2^24.
TEST_F(RandomSourceTest, FullPeriodVisitsEveryStateOnce) {
  std::uint64_t first_zero = 0;
  std::uint64_t first_largest = 0;
  std::uint64_t floor_mismatches = 0;
  const float first = NextRandom();
  for (std::uint64_t call = 2; call <= (1U << 24); ++call) {
    const float r = NextRandom();
    const std::uint32_t state = StateOf(r);
    if (r == 0.0F && first_zero == 0) first_zero = call;
    if (state == kRandomModulus - 1 && first_largest == 0) first_largest = call;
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
  EXPECT_EQ(floor_mismatches, 0U);
  EXPECT_EQ(NextRandom(), first) << "call 2^24 + 1 repeats call 1";
}

TEST_F(RandomSourceTest, LargestResultStaysBelowOne) {
  EXPECT_EQ(static_cast<double>(1U << 24) - 1, (1.0 - 1.0 / kTwoTo24) * kTwoTo24);
  EXPECT_LT(0.999999940395355224609375F, 1.0F);
  EXPECT_EQ(static_cast<double>(0.999999940395355224609375F), 1.0 - 1.0 / kTwoTo24);
}

}  // namespace
}  // namespace velmox::numeric
