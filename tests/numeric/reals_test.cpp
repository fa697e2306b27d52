/*
 * Checks how doubles are floored, rounded to 16 bits and compared, with values chosen next to the
 * points where the answer changes. Values in range are tested by direct calls. Rounding out of
 * range ends the program, so those values go through round_argument into RoundModule, and the test
 * reads the status and report of that run.
 */
#include "numeric/reals.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/program_fixture.h"

namespace velmox::numeric {
namespace {

struct FloorCase {
  double value;
  double floor;
};

// 0.7f times 10 is 6.99999988..., which a rounding to single first would
// make 7; 298.99999999 would likewise become 299. The largest values are
// far outside every integer type.
constexpr FloorCase kFloorCases[] = {
    {298.99999999, 298},
    {255, 255},
    {-0.5, -1},
    {-3, -3},
    {0.0, 0.0},
    {0.705547511577606201171875 * 299, 210},
    {static_cast<double>(0.7F) * 10.0, 6},
    {4'503'599'627'370'495.5, 4'503'599'627'370'495},  // 2^52 - 0.5
    {-4'503'599'627'370'495.5, -4'503'599'627'370'496},
    {1e300, 1e300},
    {-1e300, -1e300},
};

// Below zero the floor moves away from zero: -0.5 gives -1. The product 0.7055... times 299 is
// about 210.96 and gives 210.
TEST(FloorRealTest, GreatestWholeNumberNotAbove) {
  for (const auto& row : kFloorCases) EXPECT_EQ(FloorReal(row.value), row.floor) << row.value;
}

TEST(RoundToInt16Test, RoundsHalvesToEven) {
  const struct {
    double value;
    std::int16_t rounded;
  } table[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},          {3.5, 4},           {-1.5, -2},
               {-2.5, -2}, {255, 255}, {32767.49, 32767}, {-32768.5, -32768}, {-32768.49, -32768},
               {-0.0, 0}};
  for (const auto& row : table) EXPECT_EQ(RoundToInt16(row.value), row.rounded) << row.value;
}

TEST(CompareRealsTest, ExactThreeWayRelation) {
  EXPECT_EQ(CompareReals(256, 255), Ordering::kGreater);
  EXPECT_EQ(CompareReals(31, 32), Ordering::kLess);
  EXPECT_EQ(CompareReals(255, 255), Ordering::kEqual);
  EXPECT_EQ(CompareReals(-0.0, 0.0), Ordering::kEqual);
  // The difference of 1e-11 is lost in single precision, so this holds only if the doubles
  // themselves are compared.
  EXPECT_EQ(CompareReals(255.00000000001, 255), Ordering::kGreater);
}

// Out of range, rounding is run error 6 with its report and its status.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
double round_argument = 0;
// Sets no call site on purpose of the check below: the report then has the message alone, without
// module and address.
void RoundModule() {
  RoundToInt16(round_argument);
  frame::EndProgram();
}

class RoundOverflowTest : public velmox::testing::ProgramTest,
                          public ::testing::WithParamInterface<double> {};

TEST_P(RoundOverflowTest, IsOverflow) {
  dos.stdout_is_console = false;
  round_argument = GetParam();
  EXPECT_EQ(Run(RoundModule), frame::kOverflow);
  EXPECT_EQ(dos.StdoutText(), "\r\nOverflow\r\n") << "no location before the first call site";
}

INSTANTIATE_TEST_SUITE_P(OutOfRange, RoundOverflowTest,
                         ::testing::Values(32767.5, -32768.51, 40000.0, -1e10,
                                           std::numeric_limits<double>::max()));

}  // namespace
}  // namespace velmox::numeric
