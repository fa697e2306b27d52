#pragma once

// A kept picture as an indexed-colour PNG (libpng): the DAC's 256 colours as
// its palette, the indices as they are. The framebuffer's own 320 x 200 says
// in pHYs that its pixels are 5 wide for 6 tall, so that a viewer that reads
// it shows the CRT's 4:3 shape.

#include <string>

#include "platform/kept_picture.h"

namespace velmox::platform {

// Writes `picture` (made at `size`) to `fd`. Empty when it was written
// whole; else the reason it was not ("No space left on device").
[[nodiscard]] std::string WritePng(int fd, const KeptPicture& picture, PictureSize size);

}  // namespace velmox::platform
