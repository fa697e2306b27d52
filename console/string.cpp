/*
 * Copies a span of codes into a heap buffer owned by the returned string; empty input returns
 * before allocating.
 */
#include "console/string.h"

#include <algorithm>

namespace velmox::console {

String String::Of(std::span<const std::uint8_t> codes) {
  String made;
  if (codes.empty()) return made;
  made.storage_ = std::make_unique<std::uint8_t[]>(codes.size());
  std::copy(codes.begin(), codes.end(), made.storage_.get());
  made.length_ = codes.size();
  return made;
}

}  // namespace velmox::console
