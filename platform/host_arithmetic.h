#pragma once

// The system's own arithmetic runs with the invalid, overflow and
// divide-by-zero traps unmasked. Code outside it (SDL, graphics drivers, the C
// library) runs inside a HostArithmetic scope: traps masked while it runs, and
// no stale flag left behind for the system to trip over afterwards.

#include <cfenv>

namespace velmox::platform {

class HostArithmetic {
 public:
  HostArithmetic() : traps_(fegetexcept()) {
    if (traps_ != 0) fedisableexcept(FE_ALL_EXCEPT);
  }
  ~HostArithmetic() {
    feclearexcept(FE_ALL_EXCEPT);
    if (traps_ != 0) feenableexcept(traps_);
  }
  HostArithmetic(const HostArithmetic&) = delete;
  HostArithmetic& operator=(const HostArithmetic&) = delete;

 private:
  int traps_;
};

}  // namespace velmox::platform
