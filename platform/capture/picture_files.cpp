/*
 * Finds the folder that pictures go to and makes a new file in it under a free name.
 * PicturesFolder reads user-dirs.dirs and passes the text to PicturesDirOf, which only parses,
 * then checks that the folder exists before it falls back to the next choice. PictureStem and
 * CreateNewFile know nothing of that choice: the caller joins the three and owns the descriptor it
 * gets back. Nothing is kept between calls.
 */
#include "platform/capture/picture_files.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace velmox::platform {

namespace {

// The most files of one second's name before giving up.
constexpr int kMostSuffixes = 1000;
// The longest folder path taken from user-dirs.dirs.
constexpr std::size_t kLongestPath = 4096;

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The error_code overload does not throw on a file system error, so a path that cannot be examined
// counts as no folder.
bool IsFolder(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

}  // namespace

std::optional<std::filesystem::path> PicturesDirOf(std::string_view user_dirs,
                                                   std::string_view home) {
  std::optional<std::filesystem::path> found;
  constexpr std::string_view kName = "XDG_PICTURES_DIR=";
  while (!user_dirs.empty()) {
    const auto end = user_dirs.find('\n');
    std::string_view line = Trimmed(user_dirs.substr(0, end));
    // Without a newline `end` is npos and the whole rest goes; otherwise the newline goes too, so
    // each pass shortens the text and the loop ends.
    user_dirs.remove_prefix(end == std::string_view::npos ? user_dirs.size() : end + 1);
    if (!line.starts_with(kName)) continue;
    line.remove_prefix(kName.size());
    // Only the quoted form that xdg-user-dirs writes; the last such line counts.
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    // The length test above matters here: a lone quote is both first and last character, and
    // size() - 2 would wrap around.
    std::string_view value = line.substr(1, line.size() - 2);
    if (value.size() > kLongestPath) continue;
    bool plain = true;
    for (const char c : value) {
      // Where char is signed, the bytes of UTF-8 names would be negative and fail the test against
      // 0x20.
      const auto byte = static_cast<unsigned char>(c);
      plain = plain && byte >= 0x20 && byte != 0x7F && c != '"' && c != '\\' && c != '`';
    }
    if (!plain) continue;
    std::string path;
    if (value.starts_with("$HOME")) {
      const std::string_view rest = value.substr(5);
      // "$HOME" alone gives `home` itself, but "$HOMEWORK/x" leaves "WORK/x" and is refused, being
      // another variable.
      if (!rest.empty() && rest.front() != '/') continue;
      if (home.empty()) continue;
      path = std::string(home).append(rest);
    } else if (value.starts_with('/')) {
      path = std::string(value);
    } else {
      continue;
    }
    // Anything else with $ would be another variable, which is not expanded.
    if (path.find('$') != std::string::npos) continue;
    found = std::filesystem::path(path);
  }
  return found;
}

std::filesystem::path PicturesFolder() {
  const std::string home = EnvironmentValue("HOME");
  std::string config = EnvironmentValue("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is treated like an unset one.
  if (config.empty() || config.front() != '/') config = home.empty() ? "" : home + "/.config";
  if (!config.empty()) {
    std::string text;
    if (FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "re")) {
      constexpr std::size_t kLongestFile = std::size_t{64} * 1024;
      std::array<char, 4096> buffer{};
      std::size_t got = 0;
      while (text.size() < kLongestFile &&
             (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        text.append(buffer.data(), got);
      }
      std::fclose(file);
    }
    // A file that did not open leaves `text` empty, which yields no folder, so the search goes on
    // below.
    if (const auto folder = PicturesDirOf(text, home); folder && IsFolder(*folder)) return *folder;
  }
  if (!home.empty() && IsFolder(std::filesystem::path(home) / "Pictures")) {
    return std::filesystem::path(home) / "Pictures";
  }
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::filesystem::path(".") : here;
}

std::string PictureStem(const std::tm& local) {
  std::array<char, 64> name{};
  // tm_year counts from 1900 and tm_mon from 0: 127 and 0 print as 2027-01.
  std::snprintf(name.data(), name.size(), "velmox-%04d-%02d-%02d-%02d-%02d-%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec);
  return name.data();
}

NewFile CreateNewFile(const std::filesystem::path& folder, std::string_view stem,
                      std::string_view extension) {
  NewFile made;
  for (int n = 1; n <= kMostSuffixes; ++n) {
    std::string name(stem);
    if (n > 1) name.append(1, '-').append(std::to_string(n));
    name.append(extension);
    made.path = folder / name;
    // O_EXCL makes the test for a taken name and the creation one step, so two processes in the
    // same second get different files.
    made.fd = open(made.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (made.fd >= 0) return made;
    // Only a taken name is worth another number; other failures end the search.
    if (errno != EEXIST) break;
  }
  made.error = std::strerror(errno);
  return made;
}

}  // namespace velmox::platform
