#pragma once

#include <array>

#include "platform/pc/vga.h"

namespace velmox::console {

// The VGA default 256-colour palette, 6-bit components, built by its rules:
// sixteen standard colours, a grey ramp, nine hue blocks, eight blacks.
const std::array<platform::DacEntry, platform::kDacEntries>& DefaultPalette();

}  // namespace velmox::console
