#pragma once

// The run-time frame: start-up, the two ways a run ends, the fatal error
// report and the shut-down that puts everything back.

#include <cstdint>

#include "platform/machine.h"

namespace velmox::frame {

using ErrorNumber = std::uint16_t;

inline constexpr ErrorNumber kIllegalFunctionCall = 5;
inline constexpr ErrorNumber kOverflow = 6;
inline constexpr ErrorNumber kOutOfMemory = 7;
inline constexpr ErrorNumber kDivisionByZero = 11;

// Where the demo's code was loaded, as the report shows it.
inline constexpr std::uint16_t kCodeSegment = 0x0E5F;

// Module-level code of a program; it ends by EndProgram or RaiseFatal.
using Module = void (*)();

// Runs start-up, then `module`, then the shut-down. Returns the process exit
// status: 0 after a normal end, the error number after a run error, 1 after a
// start-up error or a host failure.
int Run(platform::Machine& machine, Module module);

// The normal end. Never returns.
[[noreturn]] void EndProgram();

// A fatal run error: the report, then the shut-down. Never returns.
[[noreturn]] void RaiseFatal(ErrorNumber error);

// The module notes the offset just after each call it is about to make, so
// that a report can name the place where an error arose.
void SetCallSite(std::uint16_t offset);

}  // namespace velmox::frame
