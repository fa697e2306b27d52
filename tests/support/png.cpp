#include "support/png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace velmox::testing {

namespace {

constexpr int kMostPaletteEntries = 256;

// libpng reports an error by calling this; it keeps the message and jumps back
// to the setjmp of the call in progress.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const std::filesystem::path& path, const char* how, std::string& error) {
  File file(std::fopen(path.c_str(), how));
  if (!file) error = "cannot open " + path.string();
  return file;
}

// Everything that can jump back lives in these two functions; their callers
// own every object with a destructor.
bool WriteTo(std::FILE* file, const IndexedPicture& picture, const std::vector<png_color>& palette,
             const std::vector<png_bytep>& rows, std::string& error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    error = "cannot start libpng";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    if (error.empty()) error = "cannot start libpng";
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool ReadFrom(std::FILE* file, IndexedPicture& picture, std::vector<png_bytep>& rows,
              std::string& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    error = "cannot start libpng";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error.empty()) error = "cannot start libpng";
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    png_error(png, "not a palette picture");
  }
  if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  png_colorp palette = nullptr;
  int entries = 0;
  png_get_PLTE(png, info, &palette, &entries);
  picture.palette.clear();
  for (int i = 0; i < entries; ++i) {
    picture.palette.push_back(platform::DacEntry{NarrowComponent(palette[i].red),
                                                 NarrowComponent(palette[i].green),
                                                 NarrowComponent(palette[i].blue)});
  }
  picture.width = static_cast<int>(png_get_image_width(png, info));
  picture.height = static_cast<int>(png_get_image_height(png, info));
  picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
  rows.clear();
  for (int y = 0; y < picture.height; ++y) {
    rows.push_back(picture.pixels.data() + static_cast<std::size_t>(y) * picture.width);
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::string Describe(const platform::DacEntry& entry) {
  std::ostringstream text;
  text << "(" << int{entry.red} << ", " << int{entry.green} << ", " << int{entry.blue} << ")";
  return text.str();
}

// What differs between the golden and the actual picture, or nothing.
std::string Differences(const IndexedPicture& golden, const IndexedPicture& actual) {
  std::ostringstream text;
  if (golden.width != actual.width || golden.height != actual.height) {
    text << "the golden is " << golden.width << " x " << golden.height << ", the picture "
         << actual.width << " x " << actual.height << "; ";
    return text.str();
  }
  if (golden.palette.size() != actual.palette.size()) {
    text << "the golden has " << golden.palette.size() << " palette entries, the picture "
         << actual.palette.size() << "; ";
  } else {
    int differing = 0;
    for (std::size_t i = 0; i < golden.palette.size(); ++i) {
      if (golden.palette[i] == actual.palette[i]) continue;
      if (differing++ == 0) {
        text << "palette entry " << i << " is " << Describe(actual.palette[i]) << ", golden "
             << Describe(golden.palette[i]) << "; ";
      }
    }
    if (differing > 0) text << differing << " palette entries differ; ";
  }
  int differing = 0;
  int left = actual.width;
  int top = actual.height;
  int right = -1;
  int bottom = -1;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * actual.width + x;
      if (golden.pixels[at] == actual.pixels[at]) continue;
      if (differing++ == 0) {
        text << "pixel (" << x << ", " << y << ") is " << int{actual.pixels[at]} << ", golden "
             << int{golden.pixels[at]} << "; ";
      }
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (differing > 0) {
    text << differing << " pixels differ, within x " << left << ".." << right << ", y " << top
         << ".." << bottom << "; ";
  }
  return text.str();
}

}  // namespace

std::uint8_t WidenComponent(std::uint8_t six_bits) { return platform::EightBitComponent(six_bits); }

std::uint8_t NarrowComponent(std::uint8_t eight_bits) {
  return static_cast<std::uint8_t>(eight_bits >> 2);
}

bool WritePalettePng(const std::filesystem::path& path, const IndexedPicture& picture,
                     std::string& error) {
  error.clear();
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height ||
      picture.palette.empty() || picture.palette.size() > kMostPaletteEntries) {
    error = "not a picture that a palette PNG can hold";
    return false;
  }
  std::vector<png_color> palette;
  for (const platform::DacEntry& entry : picture.palette) {
    palette.push_back(png_color{WidenComponent(entry.red), WidenComponent(entry.green),
                                WidenComponent(entry.blue)});
  }
  std::vector<png_bytep> rows;
  // libpng only reads the rows it is given to write.
  auto* first = const_cast<std::uint8_t*>(picture.pixels.data());
  for (int y = 0; y < picture.height; ++y) {
    rows.push_back(first + static_cast<std::size_t>(y) * picture.width);
  }
  const File file = Open(path, "wb", error);
  if (!file) return false;
  return WriteTo(file.get(), picture, palette, rows, error);
}

std::optional<IndexedPicture> ReadPalettePng(const std::filesystem::path& path,
                                             std::string& error) {
  error.clear();
  const File file = Open(path, "rb", error);
  if (!file) return std::nullopt;
  IndexedPicture picture;
  std::vector<png_bytep> rows;
  if (!ReadFrom(file.get(), picture, rows, error)) {
    error = path.string() + ": " + error;
    return std::nullopt;
  }
  return picture;
}

IndexedPicture PictureOfScreen(std::span<const std::uint8_t> pixels,
                               std::span<const platform::DacEntry> dac) {
  IndexedPicture picture;
  picture.width = platform::kScreenWidth;
  picture.height = platform::kScreenHeight;
  picture.pixels.assign(pixels.begin(), pixels.end());
  picture.pixels.resize(platform::kPixelCount);
  picture.palette.assign(dac.begin(), dac.end());
  picture.palette.resize(platform::kDacEntries);
  return picture;
}

GoldenMode GoldenModeFromEnvironment() {
  const char* update = std::getenv("VELMOX_UPDATE_GOLDEN");
  return update != nullptr && std::string_view(update) == "1" ? GoldenMode::kUpdate
                                                              : GoldenMode::kCompare;
}

::testing::AssertionResult MatchesGoldenIn(const std::filesystem::path& directory,
                                           std::string_view name,
                                           std::span<const std::uint8_t> pixels,
                                           std::span<const platform::DacEntry> dac,
                                           GoldenMode mode) {
  const std::filesystem::path golden_path = directory / (std::string(name) + ".png");
  const std::filesystem::path actual_path = directory / (std::string(name) + ".actual.png");
  const IndexedPicture actual = PictureOfScreen(pixels, dac);
  std::string error;
  std::error_code ignored;

  if (mode == GoldenMode::kUpdate) {
    std::filesystem::create_directories(directory, ignored);
    if (!WritePalettePng(golden_path, actual, error)) {
      return ::testing::AssertionFailure() << "cannot write the golden: " << error;
    }
    std::filesystem::remove(actual_path, ignored);
    return ::testing::AssertionSuccess() << "wrote " << golden_path.string();
  }

  const std::optional<IndexedPicture> golden = ReadPalettePng(golden_path, error);
  std::string differences;
  if (!golden) {
    differences = "no readable golden (" + error + "); ";
  } else {
    differences = Differences(*golden, actual);
  }
  if (differences.empty()) {
    std::filesystem::remove(actual_path, ignored);
    return ::testing::AssertionSuccess();
  }
  std::string where = "the picture is in " + actual_path.string();
  if (!WritePalettePng(actual_path, actual, error)) where = "cannot write it: " + error;
  return ::testing::AssertionFailure()
         << "the screen does not match " << golden_path.string() << ": " << differences << where
         << " (VELMOX_UPDATE_GOLDEN=1 writes the golden from it)";
}

::testing::AssertionResult MatchesGolden(std::string_view name,
                                         std::span<const std::uint8_t> pixels,
                                         std::span<const platform::DacEntry> dac) {
  return MatchesGoldenIn(VELMOX_GOLDEN_DIR, name, pixels, dac, GoldenModeFromEnvironment());
}

}  // namespace velmox::testing
