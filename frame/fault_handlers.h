#pragma once

// The arithmetic settings and the processor fault handlers: invalid operation
// and overflow of the system's own arithmetic are run error 6, division by
// zero and the integer divide fault run error 11.

#include <csetjmp>
#include <csignal>

#include "frame/frame.h"

namespace velmox::frame {

// Traps for invalid operation, division by zero and overflow on; rounding to
// nearest. Returns what was in force, for RestoreArithmetic.
struct SavedArithmetic {
  int traps = 0;
  int rounding = 0;
};
SavedArithmetic ApplyArithmeticSettings();
void RestoreArithmetic(const SavedArithmetic& saved);

// The run error that a processor fault of kind `code` (siginfo's si_code for
// SIGFPE) stands for.
ErrorNumber ErrorOfArithmeticFault(int code);

// Installs the SIGFPE handler, which jumps back to `target` with the run error
// as the value; the previous handler is kept for RemoveFaultHandlers.
void InstallFaultHandlers(sigjmp_buf* target);
void RemoveFaultHandlers();

}  // namespace velmox::frame
