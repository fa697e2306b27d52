/*
 * Reads and writes pictures as PNG files through libpng and compares them with goldens. PngImage
 * is the common form between the two picture kinds and libpng: WriteTo and ReadFrom handle the
 * library calls, the palette and RGB functions convert to and from it. The golden checks all end
 * in MatchesPictureIn, which picks the reader, writer and comparison by overload on the picture's
 * type. Failures travel as a message in an `error` string beside a false or empty result, and the
 * checks turn it into a test failure.
 */
#include "support/png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <sstream>

namespace velmox::testing {

namespace {

// Pixels are one-byte indices, and a PNG palette holds no more entries than that can reach.
constexpr int kMostPaletteEntries = 256;

// libpng reports an error by calling this; it keeps the message and jumps back
// to the setjmp of the call in progress.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  // The pointer is the `error` string that WriteTo or ReadFrom gave when creating the struct.
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  // Lands in the setjmp branch of WriteTo or ReadFrom, which frees the libpng structs and returns
  // false.
  png_longjmp(png, 1);
}

// Replaces libpng's own handler, which would print to standard error; a warning does not stop the
// call.
void OnPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Lets unique_ptr close the file on every return path. A null pointer never reaches it, so a
// failed open needs no check here.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Returns null and sets `error` when the open fails, and leaves `error` alone when it succeeds.
File Open(const std::filesystem::path& path, const char* how, std::string& error) {
  File file(std::fopen(path.c_str(), how));
  if (!file) error = "cannot open " + path.string();
  return file;
}

// The rows of a PNG as libpng reads and writes them: one byte an index with
// a palette, or three bytes of red, green and blue without.
struct PngImage {
  int width = 0;
  int height = 0;
  // Decides the layout of `bytes`, and in ReadFrom also whether the file is taken as it is or
  // converted.
  bool indexed = true;
  std::vector<png_color> palette;
  std::vector<std::uint8_t> bytes;

  // A row 320 pixels wide takes 320 bytes with a palette and 960 without.
  int RowBytes() const { return width * (indexed ? 1 : 3); }
  // The pointers lead into `bytes`, so they hold only until it is resized. Call this once the
  // bytes have their final size.
  std::vector<png_bytep> Rows() {
    std::vector<png_bytep> rows;
    rows.reserve(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
      rows.push_back(bytes.data() + static_cast<std::size_t>(y) * RowBytes());
    }
    return rows;
  }
};

// Everything that can jump back lives in these two functions; their callers
// own every object with a destructor.
bool WriteTo(std::FILE* file, const PngImage& image, std::vector<png_bytep>& rows,
             std::string& error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    error = "cannot start libpng";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // One branch serves two failures: no info struct, or a later libpng error that jumps back here.
  // The `error` string is still empty only in the first case, hence the test below.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    if (error.empty()) error = "cannot start libpng";
    return false;
  }
  png_init_io(png, file);
  // Eight bits an index even for a small palette, to match the one byte an index that Rows()
  // points at.
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               image.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette must be set before png_write_info, which writes it out ahead of the pixels.
  if (image.indexed) {
    png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
  }
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Reads into `image` as its `indexed` asks: a palette picture as it is, or any
// picture converted to 8-bit RGB.
bool ReadFrom(std::FILE* file, PngImage& image, std::vector<png_bytep>& rows, std::string& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    error = "cannot start libpng";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // From here on a libpng error returns to this branch. It skips the rest of the function, which
  // is why `image` and `rows` belong to the caller: their memory is freed normally after a jump.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error.empty()) error = "cannot start libpng";
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  if (image.indexed) {
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
      // Does not return: it goes through OnPngError to the setjmp above.
      png_error(png, "not a palette picture");
    }
    // Spreads indices of 1, 2 or 4 bits to a byte each. A row of 320 pixels at 4 bits is 160 bytes
    // in the file and 320 here, as RowBytes() expects.
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
  } else {
    // Together these bring any colour type to three bytes a pixel: palettes and small greys are
    // expanded, 16-bit samples cut to 8, alpha dropped and grey spread over red, green and blue.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
  }
  // Has png_read_image go through all passes of an interlaced file. Like the conversions above, it
  // has to be asked for before png_read_update_info fixes the row format.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  if (image.indexed) {
    png_colorp palette = nullptr;
    int entries = 0;
    // The entries belong to libpng and go away with the info struct, so they are copied here.
    png_get_PLTE(png, info, &palette, &entries);
    image.palette.assign(palette, palette + entries);
  }
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  // Sized before Rows() takes its pointers, as a later resize could move the bytes away from under
  // them.
  image.bytes.assign(static_cast<std::size_t>(image.RowBytes()) * image.height, 0);
  rows = image.Rows();
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Opening with "wb" empties a file that is already there, so the callers check the picture's size
// before they come here.
bool WriteImage(const std::filesystem::path& path, PngImage& image, std::string& error) {
  std::vector<png_bytep> rows = image.Rows();
  const File file = Open(path, "wb", error);
  if (!file) return false;
  return WriteTo(file.get(), image, rows, error);
}

std::optional<PngImage> ReadImage(const std::filesystem::path& path, bool indexed,
                                  std::string& error) {
  // ReadFrom takes an empty string to mean that libpng gave no message, so an old one must not
  // remain.
  error.clear();
  const File file = Open(path, "rb", error);
  if (!file) return std::nullopt;
  PngImage image;
  image.indexed = indexed;
  std::vector<png_bytep> rows;
  if (!ReadFrom(file.get(), image, rows, error)) {
    error = path.string() + ": " + error;
    return std::nullopt;
  }
  return image;
}

std::string Describe(const platform::DacEntry& entry) {
  std::ostringstream text;
  // The conversion to int makes the stream print numbers; a plain byte would come out as a
  // character.
  text << "(" << int{entry.red} << ", " << int{entry.green} << ", " << int{entry.blue} << ")";
  return text.str();
}

std::string Describe(std::uint8_t index) { return std::to_string(index); }

// Six digits with leading zeros: 255 becomes #0000ff.
std::string Describe(std::uint32_t colour) {
  std::ostringstream text;
  text << "#" << std::hex << std::setw(6) << std::setfill('0') << colour;
  return text.str();
}

// Which pixels differ between two pictures of the same size, and where.
template <typename Picture>
void DescribePixels(const Picture& golden, const Picture& actual, std::ostringstream& text) {
  // The bounds start outside the picture, so the first difference sets them all. They are
  // inclusive: differences at (3, 5) and (7, 2) are reported as x 3..7, y 2..5.
  int differing = 0;
  int left = actual.width;
  int top = actual.height;
  int right = -1;
  int bottom = -1;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * actual.width + x;
      if (golden.pixels[at] == actual.pixels[at]) continue;
      // Only the first difference, going row by row, is spelled out; the rest are just counted.
      if (differing++ == 0) {
        text << "pixel (" << x << ", " << y << ") is " << Describe(actual.pixels[at]) << ", golden "
             << Describe(golden.pixels[at]) << "; ";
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
}

// True means the sizes agree and nothing was added. After false the callers must not compare
// pixels, because DescribePixels uses the actual picture's size to index both.
template <typename Picture>
bool DescribeSizes(const Picture& golden, const Picture& actual, std::ostringstream& text) {
  if (golden.width == actual.width && golden.height == actual.height) return true;
  text << "the golden is " << golden.width << " x " << golden.height << ", the picture "
       << actual.width << " x " << actual.height << "; ";
  return false;
}

// What differs between the golden and the actual picture, or nothing.
std::string Differences(const IndexedPicture& golden, const IndexedPicture& actual) {
  // An empty result is what MatchesPictureIn takes as a match, so each difference has to add some
  // text.
  std::ostringstream text;
  if (!DescribeSizes(golden, actual, text)) return text.str();
  // With unequal counts the entries are not compared one by one, but the pixels below still are.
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
  DescribePixels(golden, actual, text);
  return text.str();
}

std::string Differences(const RgbPicture& golden, const RgbPicture& actual) {
  std::ostringstream text;
  if (DescribeSizes(golden, actual, text)) DescribePixels(golden, actual, text);
  return text.str();
}

bool WritePicture(const std::filesystem::path& path, const IndexedPicture& picture,
                  std::string& error) {
  return WritePalettePng(path, picture, error);
}

bool WritePicture(const std::filesystem::path& path, const RgbPicture& picture,
                  std::string& error) {
  return WriteRgbPng(path, picture, error);
}

// The unnamed picture serves only to choose the overload, since a return type alone cannot.
std::optional<IndexedPicture> ReadPicture(const std::filesystem::path& path,
                                          const IndexedPicture& /*kind*/, std::string& error) {
  return ReadPalettePng(path, error);
}

std::optional<RgbPicture> ReadPicture(const std::filesystem::path& path, const RgbPicture& /*kind*/,
                                      std::string& error) {
  return ReadRgbPng(path, error);
}

// Compares `actual` with <directory>/<name>.png or writes it there; see
// MatchesGoldenIn.
template <typename Picture>
::testing::AssertionResult MatchesPictureIn(const std::filesystem::path& directory,
                                            std::string_view name, const Picture& actual,
                                            GoldenMode mode) {
  // For a name of "title" the golden is title.png and a mismatch goes to title.actual.png.
  const std::filesystem::path golden_path = directory / (std::string(name) + ".png");
  const std::filesystem::path actual_path = directory / (std::string(name) + ".actual.png");
  std::string error;
  std::error_code ignored;

  if (mode == GoldenMode::kUpdate) {
    // An error here is ignored because the write that follows would fail and report it.
    std::filesystem::create_directories(directory, ignored);
    if (!WritePicture(golden_path, actual, error)) {
      return ::testing::AssertionFailure() << "cannot write the golden: " << error;
    }
    std::filesystem::remove(actual_path, ignored);
    return ::testing::AssertionSuccess() << "wrote " << golden_path.string();
  }

  const std::optional<Picture> golden = ReadPicture(golden_path, actual, error);
  std::string differences;
  // A missing or unreadable golden counts as a difference, so the check fails and the new picture
  // is still written. The message is copied now, because WritePicture clears `error`.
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
  // If this write fails too, only the closing words change; the differences are still reported.
  if (!WritePicture(actual_path, actual, error)) where = "cannot write it: " + error;
  return ::testing::AssertionFailure()
         << "the screen does not match " << golden_path.string() << ": " << differences << where
         << " (VELMOX_UPDATE_GOLDEN=1 writes the golden from it)";
}

}  // namespace

std::uint8_t WidenComponent(std::uint8_t six_bits) { return platform::EightBitComponent(six_bits); }

// Keeps the top six bits: 255 becomes 63, and 4 to 7 all become 1.
std::uint8_t NarrowComponent(std::uint8_t eight_bits) {
  return static_cast<std::uint8_t>(eight_bits >> 2);
}

// Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, with the top byte zero. ReadRgbPng
// packs its pixels the same way, so the values compare directly.
std::uint32_t RgbOf(const platform::DacEntry& entry) {
  return (std::uint32_t{WidenComponent(entry.red)} << 16) |
         (std::uint32_t{WidenComponent(entry.green)} << 8) | WidenComponent(entry.blue);
}

bool WritePalettePng(const std::filesystem::path& path, const IndexedPicture& picture,
                     std::string& error) {
  error.clear();
  // Rejected before the file is opened, so a golden already there is left as it was. The product
  // is taken in size_t to keep it from overflowing an int.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height ||
      picture.palette.empty() || picture.palette.size() > kMostPaletteEntries) {
    error = "not a picture that a palette PNG can hold";
    return false;
  }
  PngImage image{picture.width, picture.height, true, {}, picture.pixels};
  for (const platform::DacEntry& entry : picture.palette) {
    image.palette.push_back(png_color{WidenComponent(entry.red), WidenComponent(entry.green),
                                      WidenComponent(entry.blue)});
  }
  return WriteImage(path, image, error);
}

std::optional<IndexedPicture> ReadPalettePng(const std::filesystem::path& path,
                                             std::string& error) {
  const std::optional<PngImage> image = ReadImage(path, true, error);
  if (!image) return std::nullopt;
  IndexedPicture picture{image->width, image->height, image->bytes, {}};
  // Colours go back to six bits, so a golden's palette is compared in the DAC's own units.
  for (const png_color& colour : image->palette) {
    picture.palette.push_back(platform::DacEntry{
        NarrowComponent(colour.red), NarrowComponent(colour.green), NarrowComponent(colour.blue)});
  }
  return picture;
}

bool WriteRgbPng(const std::filesystem::path& path, const RgbPicture& picture, std::string& error) {
  error.clear();
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) {
    error = "not a picture that an RGB PNG can hold";
    return false;
  }
  PngImage image{picture.width, picture.height, false, {}, {}};
  for (const std::uint32_t colour : picture.pixels) {
    // Gives the order PNG wants, red first: 0x123456 is stored as 0x12, 0x34, 0x56.
    for (const int shift : {16, 8, 0}) {
      image.bytes.push_back(static_cast<std::uint8_t>(colour >> shift));
    }
  }
  return WriteImage(path, image, error);
}

std::optional<RgbPicture> ReadRgbPng(const std::filesystem::path& path, std::string& error) {
  const std::optional<PngImage> image = ReadImage(path, false, error);
  if (!image) return std::nullopt;
  RgbPicture picture{image->width, image->height, {}};
  for (std::size_t at = 0; at + 2 < image->bytes.size(); at += 3) {
    picture.pixels.push_back((std::uint32_t{image->bytes[at]} << 16) |
                             (std::uint32_t{image->bytes[at + 1]} << 8) | image->bytes[at + 2]);
  }
  return picture;
}

IndexedPicture PictureOfScreen(std::span<const std::uint8_t> pixels,
                               std::span<const platform::DacEntry> dac) {
  IndexedPicture picture;
  picture.width = platform::kScreenWidth;
  picture.height = platform::kScreenHeight;
  picture.pixels.assign(pixels.begin(), pixels.end());
  // Cuts or pads to exactly one screen, so the size written to the PNG and the count of pixels
  // agree.
  picture.pixels.resize(platform::kPixelCount);
  picture.palette.assign(dac.begin(), dac.end());
  // A short DAC is filled up with default entries. RgbOfScreen depends on this when it looks up
  // indices unchecked.
  picture.palette.resize(platform::kDacEntries);
  return picture;
}

RgbPicture RgbOfScreen(std::span<const std::uint8_t> pixels,
                       std::span<const platform::DacEntry> dac) {
  const IndexedPicture screen = PictureOfScreen(pixels, dac);
  RgbPicture picture{screen.width, screen.height, {}};
  picture.pixels.reserve(screen.pixels.size());
  for (const std::uint8_t index : screen.pixels) {
    picture.pixels.push_back(RgbOf(screen.palette[index]));
  }
  return picture;
}

GoldenMode GoldenModeFromEnvironment() {
  const char* update = std::getenv("VELMOX_UPDATE_GOLDEN");
  // The variable must be exactly "1"; unset, empty or any other text means compare.
  return update != nullptr && std::string_view(update) == "1" ? GoldenMode::kUpdate
                                                              : GoldenMode::kCompare;
}

::testing::AssertionResult MatchesGoldenIn(const std::filesystem::path& directory,
                                           std::string_view name,
                                           std::span<const std::uint8_t> pixels,
                                           std::span<const platform::DacEntry> dac,
                                           GoldenMode mode) {
  // Compares indices and DAC entries separately, so a changed palette entry fails the check even
  // if no pixel uses it.
  return MatchesPictureIn(directory, name, PictureOfScreen(pixels, dac), mode);
}

::testing::AssertionResult MatchesRgbGoldenIn(const std::filesystem::path& directory,
                                              std::string_view name, const RgbPicture& picture,
                                              GoldenMode mode) {
  // Compares final colours, so two pictures match whatever indices produced them.
  return MatchesPictureIn(directory, name, picture, mode);
}

::testing::AssertionResult MatchesGolden(std::string_view name,
                                         std::span<const std::uint8_t> pixels,
                                         std::span<const platform::DacEntry> dac) {
  // The environment is read again on each call, so the mode is not remembered between checks.
  return MatchesGoldenIn(VELMOX_GOLDEN_DIR, name, pixels, dac, GoldenModeFromEnvironment());
}

}  // namespace velmox::testing
