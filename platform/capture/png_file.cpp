#include "platform/capture/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/linux/write_all.h"

namespace velmox::platform {

namespace {

// What the writer hands back to the caller through libpng.
struct Output {
  int fd = -1;
  int error = 0;  // errno of a failed write
};

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* output = static_cast<Output*>(png_get_io_ptr(png));
  output->error = WriteAll(output->fd, {data, length}, {});
  if (output->error != 0) png_error(png, "write failed");
}

void Flush(png_structp /*png*/) {}

// libpng's errors and warnings say nothing on standard error, which may be
// the screen; a failure comes back to Encode.
[[noreturn]] void Fail(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void Warn(png_structp /*png*/, png_const_charp /*message*/) {}

// libpng's errors come back here by longjmp, so nothing in this function
// has a destructor to skip.
bool Encode(png_structp png, png_infop info, const KeptPicture& picture, PictureSize size,
            png_colorp palette, png_bytepp rows) {
  // NOLINTNEXTLINE(cert-err52-cpp): libpng's way of reporting errors.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.rect.width),
               static_cast<png_uint_32>(picture.rect.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, kDacEntries);
  if (size == PictureSize::kFramebuffer) {
    // Pixels per unit across and down: a pixel 5 wide for 6 tall.
    png_set_pHYs(png, info, kKeptBlockHeight, kKeptBlockWidth, PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::string WritePng(int fd, const KeptPicture& picture, PictureSize size) {
  std::vector<png_color> palette(kDacEntries);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {picture.palette[i].red, picture.palette[i].green, picture.palette[i].blue};
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(picture.rect.height));
  // libpng takes the rows as writable pointers but only reads them.
  auto* first = const_cast<png_bytep>(picture.indices.data());  // NOLINT
  for (std::size_t row = 0; row < rows.size(); ++row) {
    rows[row] = first + row * static_cast<std::size_t>(picture.rect.width);
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Warn);
  if (png == nullptr) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  Output output{fd, 0};
  png_set_write_fn(png, &output, WriteBytes, Flush);
  const bool written = Encode(png, info, picture, size, palette.data(), rows.data());
  png_destroy_write_struct(&png, &info);
  if (written) return {};
  return output.error != 0 ? std::strerror(output.error) : "the PNG could not be made";
}

}  // namespace velmox::platform
