/*
 * Saves the screen in one pass: it copies the picture, creates the file, writes the PNG and turns
 * the outcome into one line of text.
 */
#include "platform/capture/screen_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/capture/picture_files.h"
#include "platform/capture/png_file.h"

namespace velmox::platform {

std::string ScreenFiles::SaveScreen(const Vga& vga) {
  const KeptPicture picture = PictureOf(vga, size_);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const NewFile file = CreateNewFile(PicturesFolder(), PictureStem(local), ".png");
  if (file.fd < 0) return "cannot save screenshot: " + file.error;
  std::string error = WritePng(file.fd, picture, size_);
  // close can report a late write failure, but an earlier error from WritePng is kept as the
  // reason.
  if (close(file.fd) != 0 && error.empty()) error = std::strerror(errno);
  if (!error.empty()) {
    unlink(file.path.c_str());
    return "cannot save screenshot: " + error;
  }
  return "screenshot saved: " + file.path.string();
}

}  // namespace velmox::platform
