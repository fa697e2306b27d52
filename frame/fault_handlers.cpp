/*
 * Turns SIGFPE into a run error number, carried out of the handler by siglongjmp, and sets up the
 * floating-point traps that raise it. The jump target and the previous action sit in single static
 * slots, so installs do not nest, and the function that called sigsetjmp must stay active until
 * removal.
 */
#include "frame/fault_handlers.h"

#include <cfenv>

namespace velmox::frame {

namespace {

constexpr int kReportedFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The handler's only way back into the frame; set while a run is in progress.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
sigjmp_buf* volatile fault_target = nullptr;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
struct sigaction previous_fpe_action = {};

void OnArithmeticFault(int /*signal_number*/, siginfo_t* info, void* /*context*/) {
  sigjmp_buf* target = fault_target;
  const ErrorNumber error = ErrorOfArithmeticFault(info != nullptr ? info->si_code : 0);
  if (target == nullptr) {
    sigaction(SIGFPE, &previous_fpe_action, nullptr);
    return;  // the fault comes again, now under the previous handler
  }
  // Run errors 6 and 11 are nonzero, so sigsetjmp's caller can tell a fault from the first return
  // of 0.
  siglongjmp(*target, error);
}

}  // namespace

SavedArithmetic ApplyArithmeticSettings() {
  SavedArithmetic saved{fegetexcept(), fegetround()};
  feclearexcept(FE_ALL_EXCEPT);
  fesetround(FE_TONEAREST);
  feenableexcept(kReportedFaults);
  return saved;
}

void RestoreArithmetic(const SavedArithmetic& saved) {
  // feenableexcept only adds traps, so all go off before the saved set returns.
  fedisableexcept(FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
  fesetround(saved.rounding);
  if (saved.traps != 0) feenableexcept(saved.traps);
}

ErrorNumber ErrorOfArithmeticFault(int code) {
  switch (code) {
    case FPE_INTDIV:
    case FPE_FLTDIV:
      return kDivisionByZero;
    // Also takes the 0 passed when there is no siginfo.
    default:
      return kOverflow;
  }
}

void InstallFaultHandlers(sigjmp_buf* target) {
  fault_target = target;
  struct sigaction action {};
  action.sa_sigaction = OnArithmeticFault;
  // SA_NODEFER keeps SIGFPE unblocked when the handler leaves by a jump.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, &previous_fpe_action);
}

void RemoveFaultHandlers() {
  fault_target = nullptr;
  sigaction(SIGFPE, &previous_fpe_action, nullptr);
}

}  // namespace velmox::frame
