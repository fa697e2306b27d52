#pragma once

// The signals that end the process unless it handles them: those whose
// default action is to terminate it or to dump core, the real-time ones
// included. Left out are the two that cannot be caught (SIGKILL, SIGSTOP),
// and SIGPIPE, which the program ignores so that a failed write is an error
// the writer sees. SIGFPE is in: the system finds its own arithmetic faults by
// its checks, so the signal only comes from a fault in host code or from
// another process.

#include <vector>

namespace velmox::platform {

std::vector<int> EndingSignals();

}  // namespace velmox::platform
