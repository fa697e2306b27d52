/*
 * Checks the double and single arithmetic from two sides. Results that must come through unharmed
 * are compared directly, without a program around them. Faults end a program, so each runs inside
 * FaultingModule under Run, which yields the error number as exit status and the report on
 * standard output. The operation reaches the module through the global faulting_operation, which
 * has to be set before each Run.
 */
#include "numeric/arithmetic.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "support/program_fixture.h"

namespace velmox::numeric {
namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// The product of 0.7F and 10 is about 6.99999988; rounded to single it would be 7, so the check
// fails if the product is narrowed. Half of kTiny lies midway between 0 and kTiny and goes to the
// even one, 0.
TEST(ArithmeticTest, ResultsThatDoNotFault) {
  EXPECT_EQ(Add(0.5, 0.25), 0.75);
  EXPECT_EQ(Add(kMax, -kMax), 0.0);
  EXPECT_EQ(Multiply(0.7F, 10.0F), static_cast<double>(0.7F) * 10.0) << "formed exactly";
  EXPECT_EQ(Multiply(kTiny, 0.5), 0.0) << "underflow passes silently";
  EXPECT_EQ(Divide(1.0, 3.0), 1.0 / 3.0) << "an inexact result passes silently";
  EXPECT_EQ(Divide(0.0, 5.0), 0.0);
  EXPECT_EQ(Divide(8'639'999.0, 100.0), 86'399.99);
}

// 1 + 2^-24 lies midway between 1 and the next single, and 2^-52 more is enough to tip it upward.
// At the top, the value one double step below the midpoint 0x1.ffffffp127 still gives FLT_MAX; the
// midpoint itself is in the fault table below.
TEST(ArithmeticTest, ToSingleRoundsToNearestUpToTheLargestSingle) {
  const struct {
    double value;
    float single;
  } table[] = {
      {86'399.99, 86'399.9921875F},
      {0.7, 0.7F},
      {1.0 + 0x1p-24, 1.0F},  // the tie goes to the even neighbour
      {1.0 + 0x1p-24 + 0x1p-52, std::nextafter(1.0F, 2.0F)},
      {FLT_MAX, FLT_MAX},
      {0x1.fffffefffffffp127, FLT_MAX},  // just below half a unit beyond it
      {-0x1.fffffefffffffp127, -FLT_MAX},
      {1e-50, 0.0F},  // underflow passes silently
  };
  for (const auto& row : table) EXPECT_EQ(ToSingle(row.value), row.single) << row.value;
}

// Each faulting operation in a module, at a call site of its own: the run
// error's report with its location, and its exit status.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::function<void()> faulting_operation;

// EndProgram is reached only if the operation does not fault; the status is then 0 and the test
// fails.
void FaultingModule() {
  frame::SetCallSite(0x0100);
  faulting_operation();
  frame::EndProgram();
}

class ArithmeticFaultTest : public velmox::testing::ProgramTest {};

TEST_F(ArithmeticFaultTest, FaultsAreRunErrors) {
  const std::string overflow = "\r\nOverflow in module VELMOX   at address 0E5F:0100\r\n";
  const std::string division = "\r\nDivision by zero in module VELMOX   at address 0E5F:0100\r\n";
  // Zero over zero counts as overflow, not as division by zero, which needs a dividend other than
  // zero. The report is held by reference, so the two strings above must outlive the table.
  const struct {
    const char* name;
    std::function<void()> operation;
    frame::ErrorNumber error;
    const std::string& report;
  } table[] = {
      {"sum beyond the largest double", [] { Add(kMax, kMax); }, frame::kOverflow, overflow},
      {"product beyond it", [] { Multiply(kMax, 10.0); }, frame::kOverflow, overflow},
      {"negative product beyond it", [] { Multiply(-kMax, 2.0); }, frame::kOverflow, overflow},
      {"quotient beyond it", [] { Divide(kMax, 0.5); }, frame::kOverflow, overflow},
      {"zero over zero is invalid", [] { Divide(0.0, 0.0); }, frame::kOverflow, overflow},
      {"one over zero", [] { Divide(1.0, 0.0); }, frame::kDivisionByZero, division},
      {"minus one over minus zero", [] { Divide(-1.0, -0.0); }, frame::kDivisionByZero, division},
      {"single beyond the largest", [] { ToSingle(0x1.ffffffp127); }, frame::kOverflow, overflow},
      {"negative single beyond it", [] { ToSingle(-1e39); }, frame::kOverflow, overflow},
  };
  dos.stdout_is_console = false;
  for (const auto& row : table) {
    dos.stdout_bytes.clear();
    faulting_operation = row.operation;
    EXPECT_EQ(Run(FaultingModule), row.error) << row.name;
    EXPECT_EQ(dos.StdoutText(), row.report) << row.name;
  }
  // Each row is a run of its own, and each must restore the Ctrl-C setting once.
  EXPECT_EQ(dos.ctrl_c_restored, static_cast<int>(std::size(table)));
}

}  // namespace
}  // namespace velmox::numeric
