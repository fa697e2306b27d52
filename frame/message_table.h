#pragma once

#include <string_view>

#include "frame/frame.h"

namespace velmox::frame {

// The message of a run error; "Unprintable error" for a number without text.
std::string_view MessageOf(ErrorNumber error);

}  // namespace velmox::frame
