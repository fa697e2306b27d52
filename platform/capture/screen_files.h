#pragma once

// Print Screen on Linux: the picture as a PNG file in the person's pictures
// folder (see picture_files.h), named by the date and time.

#include <string>

#include "platform/keeper.h"
#include "platform/kept_picture.h"

namespace velmox::platform {

class ScreenFiles final : public ScreenKeeper {
 public:
  explicit ScreenFiles(PictureSize size) : size_(size) {}

  // "screenshot saved: /home/ada/Pictures/velmox-2027-01-03-07-15-04.png",
  // or "cannot save screenshot: <reason>", the partial file removed.
  std::string SaveScreen(const Vga& vga) override;

 private:
  PictureSize size_;
};

}  // namespace velmox::platform
