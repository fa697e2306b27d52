#pragma once

// The process environment as the Linux displays read it.

#include <cstdlib>

namespace velmox::platform {

// Whether the environment variable `name` is set to something: an empty
// value counts as unset, as it does for DISPLAY and TMUX.
inline bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace velmox::platform
