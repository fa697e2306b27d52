#pragma once

// Where a picture goes: the person's pictures folder, as the desktop names
// it ($XDG_PICTURES_DIR in user-dirs.dirs), else ~/Pictures where it exists,
// else the current directory; and a new file there whose name says when it
// was made and never takes the place of another file.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmox::platform {

// XDG_PICTURES_DIR from the text of a user-dirs.dirs file: a line
// XDG_PICTURES_DIR="$HOME/Pictures" or ="/absolute/path", with $HOME
// replaced by `home`. Anything else (another form, a relative path, quotes
// that do not close, control characters) is no folder.
std::optional<std::filesystem::path> PicturesDirOf(std::string_view user_dirs,
                                                   std::string_view home);

// The folder for pictures, looked up now in the environment
// (XDG_CONFIG_HOME, HOME) and the file system.
std::filesystem::path PicturesFolder();

// "velmox-2027-01-03-07-15-04" for that local time.
std::string PictureStem(const std::tm& local);

// A new file (O_EXCL) in `folder` named `stem` + `extension`, or with -2,
// -3, ... before the extension where such files are there already. Its
// descriptor and path, or the reason when none could be made.
struct NewFile {
  int fd = -1;
  std::filesystem::path path;
  std::string error;  // strerror of the failure when fd < 0
};
NewFile CreateNewFile(const std::filesystem::path& folder, std::string_view stem,
                      std::string_view extension);

}  // namespace velmox::platform
