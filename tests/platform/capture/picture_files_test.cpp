/*
 * Checks where captured pictures go and what they are called. Parsing of the user-dirs text and
 * formatting of the time are tested on plain arguments, while file creation and the choice of
 * folder run against temporary folders on disk. The last test also points HOME at such a folder,
 * since PicturesFolder takes no arguments and depends on the environment.
 */
#include "platform/capture/picture_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmox::platform {
namespace {

// Accepted is a double-quoted path that is absolute or starts with $HOME as a whole word; the last
// such line wins, and spaces or a carriage return around it do no harm. Other variables, command
// substitutions, escaped quotes, tabs and a missing end quote give no folder at all.
TEST(PictureFiles, ThePicturesFolderComesFromUserDirsAsXdgUserDirsWritesIt) {
  struct Case {
    const char* text;
    std::optional<std::string> folder;
  };
  for (const Case& c : {
           Case{"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/ada/Bilder"},
           Case{"# a comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"/srv/pics\"\n",
                "/srv/pics"},
           Case{"  XDG_PICTURES_DIR=\"$HOME\"  \r\n", "/home/ada"},
           Case{"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"", "/home/ada/b"},
           Case{"", std::nullopt},
           Case{"XDG_PICTURES_DIR=$HOME/unquoted\n", std::nullopt},
           Case{"XDG_PICTURES_DIR=\"relative/path\"\n", std::nullopt},
           Case{"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", std::nullopt},
           Case{"XDG_PICTURES_DIR=\"$HOME/$(rm -rf ~)\"\n", std::nullopt},
           Case{"XDG_PICTURES_DIR=\"$OTHER/x\"\n", std::nullopt},
           Case{"XDG_PICTURES_DIR=\"/a\\\"b\"\n", std::nullopt},
           Case{"XDG_PICTURES_DIR=\"/a\tb\"\n", std::nullopt},
           Case{"XDG_PICTURES_DIR=\"/open\n", std::nullopt},
       }) {
    const auto folder = PicturesDirOf(c.text, "/home/ada");
    EXPECT_EQ(folder.has_value(), c.folder.has_value()) << c.text;
    // EXPECT_EQ does not end the test, so both sides are checked before they are read.
    if (folder && c.folder) {
      EXPECT_EQ(folder->string(), *c.folder) << c.text;
    }
  }
  // With an empty home, $HOME/x would turn into /x, a folder at the root, so it is refused.
  EXPECT_FALSE(PicturesDirOf("XDG_PICTURES_DIR=\"$HOME/x\"", "").has_value());
}

TEST(PictureFiles, NamesSayWhenAndNeverTakeAnotherFilesPlace) {
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so 127 and 0 mean January 2027. The one-digit
  // values show that the name pads with zeros.
  local.tm_year = 2027 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 3;
  local.tm_hour = 7;
  local.tm_min = 5;
  local.tm_sec = 9;
  EXPECT_EQ(PictureStem(local), "velmox-2027-01-03-07-05-09");

  std::string folder = (std::filesystem::temp_directory_path() / "velmox-files-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  for (const char* expected : {"shot.png", "shot-2.png", "shot-3.png"}) {
    // The same stem is asked for three times: the bare name comes first, and numbering starts at
    // 2.
    const NewFile file = CreateNewFile(folder, "shot", ".png");
    ASSERT_GE(file.fd, 0) << file.error;
    EXPECT_EQ(file.path, std::filesystem::path(folder) / expected);
    // The descriptor belongs to the caller. Closing it leaves the file on disk, which keeps its
    // name taken for the next round.
    close(file.fd);
  }
  const NewFile missing = CreateNewFile(std::filesystem::path(folder) / "none", "shot", ".png");
  EXPECT_LT(missing.fd, 0);
  EXPECT_EQ(missing.error, "No such file or directory");
  std::filesystem::remove_all(folder);
}

TEST(PictureFiles, ThePicturesFolderIsXdgsThenPicturesThenHere) {
  std::string home = (std::filesystem::temp_directory_path() / "velmox-home-XXXXXX").string();
  ASSERT_NE(mkdtemp(home.data()), nullptr);
  const std::filesystem::path root(home);
  const char* old_home = std::getenv("HOME");
  // Copied because setenv may invalidate the string getenv returned; later old_home is only
  // compared with null.
  const std::string kept_home = old_home != nullptr ? old_home : "";
  setenv("HOME", home.c_str(), 1);
  // A value set here would lead the lookup away from .config under the temporary home.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(PicturesFolder(), std::filesystem::current_path());
  std::filesystem::create_directory(root / "Pictures");
  EXPECT_EQ(PicturesFolder(), root / "Pictures");
  std::filesystem::create_directories(root / ".config");
  std::filesystem::create_directory(root / "Bilder");
  {
    std::FILE* dirs = std::fopen((root / ".config" / "user-dirs.dirs").c_str(), "w");
    ASSERT_NE(dirs, nullptr);
    std::fputs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", dirs);
    // Closing flushes the line to disk before PicturesFolder reads it.
    std::fclose(dirs);
  }
  // Both folders exist now, so this shows that the configured one goes before Pictures.
  EXPECT_EQ(PicturesFolder(), root / "Bilder");
  // A folder that is not there is passed over.
  std::filesystem::remove(root / "Bilder");
  EXPECT_EQ(PicturesFolder(), root / "Pictures");
  if (old_home != nullptr) setenv("HOME", kept_home.c_str(), 1);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace velmox::platform
