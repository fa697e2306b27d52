/*
 * Feed cuts the bytes into escape sequences and hands each to the reader for its kind. Two layers
 * come of that: screen_ holds cleared background and sixel pixels, which scroll, while kitty
 * images keep their own frames and positions and are laid over the screen only when At is asked
 * for a pixel. The cursor and the pen persist between sequences, so a move must come before the
 * image it places and a pen before the clear or scroll it colours. A kitty transmission in chunks
 * also persists, until its last chunk arrives.
 */
#include "platform/terminal/image_canvas.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

namespace velmox::platform::testing {

// Gathers six bits a character and gives out a byte whenever eight or more are waiting. "TW" is 19
// and 22: the group is 19 * 64 + 22 = 1238 with 12 bits, and 1238 >> 4 is 77, 'M', with 4 bits
// left over. Older bits stay in the group above the waiting ones; the cast to eight bits drops
// them.
std::vector<std::uint8_t> Base64(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    if (c >= '0' && c <= '9') value = c - '0' + 52;
    if (c == '+') value = 62;
    if (c == '/') value = 63;
    if (c == '=') break;
    if (value < 0) {
      ADD_FAILURE() << "not base64: " << c;
      return bytes;
    }
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(group >> bits));
    }
  }
  return bytes;
}

namespace {

// Splits "a=T,i=5" into a: "T" and i: "5". A pair needs at least one character of value, and a key
// given twice keeps its last value.
std::map<char, std::string> Keys(std::string_view text) {
  std::map<char, std::string> keys;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view pair = text.substr(0, comma);
    if (pair.size() < 3 || pair[1] != '=') {
      ADD_FAILURE() << "bad key: " << pair;
    } else {
      keys[pair[0]] = std::string(pair.substr(2));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return keys;
}

// The fallback stands both for a key that is absent and for a value that does not start with a
// number, since from_chars leaves its result alone when it fails.
int Number(const std::map<char, std::string>& keys, char key, int fallback = 0) {
  const auto found = keys.find(key);
  int number = fallback;
  if (found != keys.end()) {
    const std::string& text = found->second;
    std::from_chars(text.data(), text.data() + text.size(), number);
  }
  return number;
}

// The list starts with one zero, so values[0] exists even for empty parameters: "" gives {0}, "5;"
// gives {5, 0} and "2;10" gives {2, 10}. Callers rely on this when they read values[0] without
// looking at the size.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> values(1, 0);
  for (const char c : text) {
    if (c == ';') {
      values.push_back(0);
    } else {
      values.back() = values.back() * 10 + (c - '0');
    }
  }
  return values;
}

}  // namespace

// Members are initialised in the order the class declares them, so width_ and height_ must stay
// declared before screen_, whose size is their product. The scroll region starts as the whole
// screen.
ImageCanvas::ImageCanvas(int columns, int rows, int cell_width, int cell_height)
    : columns_(columns),
      rows_(rows),
      cell_width_(cell_width),
      cell_height_(cell_height),
      width_(columns * cell_width),
      height_(rows * cell_height),
      screen_(static_cast<std::size_t>(width_) * height_, kDefaultBackground),
      region_bottom_(rows - 1) {}

// The images are searched on each call, so an edit to a frame shows at once without any
// repainting. The point must lie on the screen, as the index into screen_ is not checked.
std::uint32_t ImageCanvas::At(int x, int y) const {
  const Image* top = nullptr;
  for (const auto& [id, image] : images_) {
    if (!image.placed || x < image.x || y < image.y || x >= image.x + image.width ||
        y >= image.y + image.height) {
      continue;
    }
    // The highest z wins, and among equals the latest placement: with z 0 placed first and second,
    // the second one shows.
    if (top == nullptr || image.z > top->z || (image.z == top->z && image.order > top->order)) {
      top = &image;
    }
  }
  if (top != nullptr) {
    // Only frame 1 is ever shown; the others serve as sources and scratch space for edits and
    // compositions.
    const std::uint32_t pixel =
        top->frames.at(1).pixels[static_cast<std::size_t>(y - top->y) * top->width + (x - top->x)];
    // Nothing is blended with the screen here, so the colour returned is right only for a pixel
    // that hides what is under it.
    EXPECT_EQ(pixel >> 24, 0xFFU) << "a shown pixel that is not opaque at " << x << ", " << y;
    return pixel & 0xFFFFFFU;
  }
  return screen_[static_cast<std::size_t>(y) * width_ + x];
}

int ImageCanvas::images_placed() const {
  int placed = 0;
  for (const auto& [id, image] : images_) placed += image.placed ? 1 : 0;
  return placed;
}

// A sequence must be whole within one call, as no partial sequence is kept for the next. An ASSERT
// that fails inside Csi, Kitty or Sixel leaves only that function; the loop then goes on with the
// next sequence.
void ImageCanvas::Feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) {
      ADD_FAILURE() << "text among the images at byte " << i << ": "
                    << static_cast<int>(static_cast<unsigned char>(bytes[i]));
      return;
    }
    const char kind = bytes[i + 1];
    if (kind == '[') {
      // A CSI sequence ends at its first byte from 0x40 to 0x7E. For ESC [ 2;10H that is the H at
      // byte 6: the parameters are "2;10" and reading resumes at byte 7.
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      ASSERT_LT(end, bytes.size());
      Csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
      i = end + 1;
    } else if (kind == '_' || kind == 'P') {
      // Both string kinds run to the terminator ESC \, which is two bytes long, hence the end + 2
      // below.
      const std::size_t end = bytes.find("\x1b\\", i + 2);
      ASSERT_NE(end, std::string_view::npos);
      const std::string_view body = bytes.substr(i + 2, end - i - 2);
      if (kind == '_') {
        ASSERT_EQ(body.front(), 'G');
        Kitty(body.substr(1));
      } else {
        Sixel(body);
      }
      i = end + 2;
    } else {
      ADD_FAILURE() << "unknown sequence ESC " << kind;
      return;
    }
  }
}

void ImageCanvas::Csi(std::string_view parameters, char final_byte) {
  const std::vector<int> values = Numbers(parameters);
  switch (final_byte) {
    case 'H':
      // Positions count from 1 on the wire and from 0 here, and a missing or zero one means 1:
      // "3;5" gives row 2, column 4, and no parameters give the top left.
      cursor_row_ = std::max(values[0], 1) - 1;
      cursor_column_ = (values.size() > 1 ? std::max(values[1], 1) : 1) - 1;
      EXPECT_LT(cursor_row_, rows_);
      EXPECT_LT(cursor_column_, columns_);
      return;
    case 'm':
      // One sequence may carry several settings, taken in order: "0;48;5;16" resets the
      // background, then makes it black. The colour takes three values, so the index skips the two
      // after the 48.
      for (std::size_t v = 0; v < values.size(); ++v) {
        if (values[v] == 0) {
          background_ = kDefaultBackground;
        } else if (values[v] == 48 && v + 2 < values.size() && values[v + 1] == 5) {
          EXPECT_EQ(values[v + 2], 16);
          background_ = 0;
          v += 2;
        } else {
          ADD_FAILURE() << "unexpected pen " << parameters;
        }
      }
      return;
    case 'J':
      EXPECT_EQ(values[0], 2);
      // A clear uses the pen's background, not the default one, so the pen has to be set before
      // it.
      std::fill(screen_.begin(), screen_.end(), background_);
      // The images are hidden but keep their frames, so later edits by id still find them.
      for (auto& [id, image] : images_) image.placed = false;
      // Equal bounds mean that no columns are covered.
      sixel_left_ = sixel_right_ = 0;
      return;
    case 'r':
      // The region, or all of the screen; the cursor goes home.
      region_top_ = std::max(values[0], 1) - 1;
      region_bottom_ = (values.size() > 1 && values[1] > 0 ? values[1] : rows_) - 1;
      EXPECT_LT(region_top_, region_bottom_) << parameters;
      EXPECT_LT(region_bottom_, rows_) << parameters;
      cursor_row_ = 0;
      cursor_column_ = 0;
      return;
    case 'S':
      ScrollUp(std::max(values[0], 1));
      return;
    default:
      ADD_FAILURE() << "unexpected CSI " << parameters << final_byte;
  }
}

void ImageCanvas::Kitty(std::string_view command) {
  const std::size_t semicolon = command.find(';');
  const std::string_view key_text = command.substr(0, semicolon);
  const std::string_view payload =
      semicolon == std::string_view::npos ? std::string_view() : command.substr(semicolon + 1);
  std::map<char, std::string> keys = Keys(key_text);
  EXPECT_EQ(Number(keys, 'q'), 2) << "the terminal would answer " << key_text;
  // Non-empty pending keys mark a transmission under way. The first chunk's keys describe the
  // whole of it; later chunks add only payload, and the first without m=1 completes it.
  if (!pending_keys_.empty() || Number(keys, 'm') == 1) {
    if (pending_keys_.empty()) {
      pending_keys_ = std::string(key_text);
      // kitty 0.26 takes the size of a frame that comes in chunks for the
      // whole image's.
      EXPECT_NE(Keys(key_text)['a'], "f") << "a frame edit in chunks: " << key_text;
    } else {
      EXPECT_EQ(keys.count('a'), 0U) << "a chunk with its own keys";
    }
    pending_payload_ += payload;
    if (Number(keys, 'm') == 1) return;
    keys = Keys(pending_keys_);
    const std::string whole = pending_payload_;
    pending_keys_.clear();
    pending_payload_.clear();
    pending_payload_ = whole;  // decoded below
  } else {
    pending_payload_ = std::string(payload);
  }
  // The text is taken out of the member before anything can return early, so that the next command
  // starts with an empty payload.
  const std::string data = pending_payload_;
  pending_payload_.clear();
  // A command without an action counts as 't', which no branch below handles, so it fails.
  const char action = keys.count('a') != 0 ? keys['a'][0] : 't';
  const int id = Number(keys, 'i');
  // The pixels of a transmission, as 0xAARRGGBB: 24-bit RGB is opaque,
  // 32-bit RGBA carries its own alpha.
  const auto decode = [&](int width, int height) {
    const int format = Number(keys, 'f');
    EXPECT_TRUE(format == 24 || format == 32) << "format " << format;
    const std::size_t depth = format == 32 ? 4 : 3;
    std::vector<std::uint8_t> raw = Base64(data);
    // The size comes from the command's width and height, and the data must fill it exactly. On a
    // mismatch the test fails, but the buffer still has its full size, so the loop below stays
    // within it.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * depth);
    if (keys['o'] == "z") {
      uLongf size = bytes.size();
      EXPECT_EQ(uncompress(bytes.data(), &size, raw.data(), raw.size()), Z_OK);
      EXPECT_EQ(size, bytes.size());
    } else {
      EXPECT_EQ(raw.size(), bytes.size());
      std::copy_n(raw.begin(), std::min(raw.size(), bytes.size()), bytes.begin());
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t p = 0; p < pixels.size(); ++p) {
      const std::uint8_t* pixel = bytes.data() + depth * p;
      const std::uint32_t alpha = depth == 4 ? pixel[3] : 0xFFU;
      // The bytes 12 34 56 of 24-bit data become 0xFF123456.
      pixels[p] = (alpha << 24) | (std::uint32_t{pixel[0]} << 16) | (std::uint32_t{pixel[1]} << 8) |
                  pixel[2];
    }
    return pixels;
  };
  // Copies the rectangle's pixels over the frame's, alpha included, without blending. The frame
  // must already have the image's full size. A failed ASSERT leaves only this lambda, with the
  // frame unchanged.
  const auto paste = [](Image& image, Frame& frame, const std::vector<std::uint32_t>& pixels, int x,
                        int y, int width, int height) {
    ASSERT_LE(x + width, image.width);
    ASSERT_LE(y + height, image.height);
    for (int row = 0; row < height; ++row) {
      std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(row) * width, width,
                  frame.pixels.begin() + static_cast<std::ptrdiff_t>(y + row) * image.width + x);
    }
  };
  if (action == 'd') {
    EXPECT_EQ(keys['d'], "A");
    images_.clear();
    return;
  }
  if (action == 'T') {
    Image& image = images_[id];
    // Sending an id again starts it afresh: its old frames go, and the new data becomes frame 1.
    image = Image{};
    image.width = Number(keys, 's');
    image.height = Number(keys, 'v');
    image.frames[1].pixels = decode(image.width, image.height);
    // C=1 asks the terminal to leave the cursor where it is, which is what happens here:
    // cursor_row_ and cursor_column_ do not change.
    EXPECT_EQ(Number(keys, 'C'), 1);
    const int offset_x = Number(keys, 'X');
    const int offset_y = Number(keys, 'Y');
    EXPECT_LT(offset_x, cell_width_);
    EXPECT_LT(offset_y, cell_height_);
    image.placed = true;
    // The offset is in pixels within the cursor's cell: column 3 of cells 8 wide with X=5 gives x
    // = 29.
    image.x = cursor_column_ * cell_width_ + offset_x;
    image.y = cursor_row_ * cell_height_ + offset_y;
    image.z = Number(keys, 'z');
    image.order = ++placements_;
    return;
  }
  // The remaining actions work on an image already sent. The check also keeps the lookup below
  // from creating an empty one.
  ASSERT_EQ(images_.count(id), 1U) << "no image " << id;
  Image& image = images_[id];
  switch (action) {
    case 'f': {
      const int width = Number(keys, 's');
      const int height = Number(keys, 'v');
      const std::vector<std::uint32_t> pixels = decode(width, height);
      // A frame number in r edits that frame in place; without it the data makes a new frame, upon
      // a copy of frame c or upon transparent black.
      const int edited = Number(keys, 'r');
      if (edited != 0) {
        ASSERT_EQ(image.frames.count(edited), 1U);
        EXPECT_EQ(Number(keys, 'X'), 1) << "blended, not replaced";
        paste(image, image.frames[edited], pixels, Number(keys, 'x'), Number(keys, 'y'), width,
              height);
      } else {
        const int base = Number(keys, 'c');
        Frame frame;
        frame.pixels = base != 0 ? image.frames.at(base).pixels
                                 : std::vector<std::uint32_t>(image.frames[1].pixels.size(), 0);
        paste(image, frame, pixels, Number(keys, 'x'), Number(keys, 'y'), width, height);
        // Frames are numbered from 1 and are never removed singly, so the count plus one is the
        // next free number: after 1 and 2 comes 3.
        image.frames[static_cast<int>(image.frames.size()) + 1] = frame;
      }
      return;
    }
    case 'a':
      // Stopping the animation with frame 1 current is the only control accepted. It changes
      // nothing here, since At reads frame 1 anyway.
      EXPECT_EQ(Number(keys, 's'), 1);
      EXPECT_EQ(Number(keys, 'c'), 1);
      return;
    case 'c': {
      // Composition, as the protocol's worked example has it (and kitty
      // does): a w x h rectangle at X, Y of frame r onto x, y of frame c,
      // the whole image by default; C=1 replaces the pixels, anything else
      // blends the source over the destination by its alpha. (The text
      // beside the example swaps x, y with X, Y, and the table of keys swaps
      // r with c; the example is what kitty does.) Blending is checked only
      // where it is exact whatever the arithmetic, which the document does
      // not give: a source pixel wholly opaque or wholly transparent.
      const int source = Number(keys, 'r');
      const int target = Number(keys, 'c');
      ASSERT_EQ(image.frames.count(source), 1U);
      ASSERT_EQ(image.frames.count(target), 1U);
      const bool replace = Number(keys, 'C') == 1;
      const int width = Number(keys, 'w', image.width);
      const int height = Number(keys, 'h', image.height);
      const int from_x = Number(keys, 'X');
      const int from_y = Number(keys, 'Y');
      const int to_x = Number(keys, 'x');
      const int to_y = Number(keys, 'y');
      ASSERT_TRUE(width > 0 && height > 0 && from_x >= 0 && from_y >= 0 && to_x >= 0 && to_y >= 0)
          << "an empty or negative rectangle";
      ASSERT_TRUE(from_x + width <= image.width && from_y + height <= image.height &&
                  to_x + width <= image.width && to_y + height <= image.height)
          << "a rectangle outside the image is refused";
      // Rectangles that merely touch are apart: columns 0 to 9 copied to x = 10 pass, as 0 + 10 <=
      // 10. The copy below works in place, so with an overlap it could read pixels it had already
      // written.
      if (source == target) {
        const bool apart = from_x + width <= to_x || to_x + width <= from_x ||
                           from_y + height <= to_y || to_y + height <= from_y;
        ASSERT_TRUE(apart) << "overlapping rectangles in one frame are refused";
      }
      const auto& from = image.frames[source].pixels;
      auto& to = image.frames[target].pixels;
      for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
          const std::uint32_t over =
              from[static_cast<std::size_t>(from_y + row) * image.width + from_x + column];
          std::uint32_t& under =
              to[static_cast<std::size_t>(to_y + row) * image.width + to_x + column];
          const std::uint32_t alpha = over >> 24;
          // Replacing copies the alpha too, so it can make a pixel transparent; blending leaves
          // the destination alone under a wholly transparent source.
          if (replace || alpha == 0xFF) {
            under = over;
          } else if (alpha != 0) {
            ADD_FAILURE() << "a blend of a partly transparent pixel, whose result the protocol "
                             "leaves to the terminal";
          }
        }
      }
      return;
    }
    default:
      ADD_FAILURE() << "unexpected kitty action " << action;
  }
}

void ImageCanvas::ScrollUp(int lines) {
  EXPECT_EQ(images_placed(), 0) << "kitty images scrolled";
  EXPECT_LE(lines, region_bottom_ - region_top_) << "a scroll that clears the region";
  const int top = region_top_ * cell_height_;
  const int end = (region_bottom_ + 1) * cell_height_;
  const int shift = std::min(lines * cell_height_, end - top);
  const auto row = [this](int y) {
    return screen_.begin() + static_cast<std::ptrdiff_t>(y) * width_;
  };
  // The destination starts before the source, so a forward copy is right although the two overlap.
  std::copy(row(top + shift), row(end), row(top));
  for (int y = end - shift; y < end; ++y) {
    std::fill(row(y), row(y + 1), background_);
    // This goes over the background just filled in, for the sixel columns alone, whichever rows
    // the images were on.
    std::fill(row(y) + sixel_left_, row(y) + sixel_right_, kScrolledIn);
  }
}

void ImageCanvas::Sixel(std::string_view body) {
  const std::size_t q = body.find('q');
  ASSERT_NE(q, std::string_view::npos);
  EXPECT_EQ(body.substr(0, q), "9;1;0");
  // Colours do not carry over from one image to the next: each must define a register before
  // painting with it.
  std::array<std::uint32_t, 256> registers{};
  std::array<bool, 256> defined{};
  const int origin_x = cursor_column_ * cell_width_;
  const int origin_y = cursor_row_ * cell_height_;
  int colour = -1;
  int x = 0;
  int y = 0;
  std::size_t i = q + 1;
  // Reads digits from the shared position i and leaves it on the first byte that is not one; no
  // digits give 0.
  const auto number = [&]() {
    int value = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
      value = value * 10 + (body[i++] - '0');
    return value;
  };
  // Paints one column of six pixels `count` times, moving x along. Bit 0 is the top pixel: '@' is
  // 1 and paints only that, '~' is 63 and paints all six. A clear bit leaves the pixel as it was,
  // so colours can be laid over one another in several passes.
  const auto paint = [&](int bits, int count) {
    ASSERT_GE(colour, 0) << "a sixel before a colour";
    ASSERT_TRUE(defined[colour]) << "register " << colour << " used undefined";
    for (int n = 0; n < count; ++n, ++x) {
      for (int bit = 0; bit < 6; ++bit) {
        if ((bits & (1 << bit)) == 0) continue;
        const int px = origin_x + x;
        const int py = origin_y + y + bit;
        ASSERT_TRUE(px < width_ && py < height_) << "sixel off the screen";
        Pixel(px, py) = registers[colour];
      }
    }
  };
  while (i < body.size()) {
    const char c = body[i];
    if (c == '"') {
      ++i;
      std::array<int, 4> raster{};
      for (int& value : raster) {
        value = number();
        if (i < body.size() && body[i] == ';') ++i;
      }
      // Its columns, for what a scroll leaves.
      const int right = std::min(origin_x + raster[2], width_);
      // The range grows to span all images since the last clear, gaps included: columns 0 to 80
      // and then 160 to 240 give 0 to 240.
      if (sixel_right_ <= sixel_left_) {
        sixel_left_ = origin_x;
        sixel_right_ = right;
      } else {
        sixel_left_ = std::min(sixel_left_, origin_x);
        sixel_right_ = std::max(sixel_right_, right);
      }
    } else if (c == '#') {
      ++i;
      // The number alone selects a register; with ";2;" and three percentages it is defined as
      // well, so "#3;2;100;0;0" makes register 3 red and selects it.
      colour = number();
      if (i < body.size() && body[i] == ';') {
        ++i;
        EXPECT_EQ(number(), 2);
        std::array<int, 3> percent{};
        for (int& p : percent) {
          ASSERT_EQ(body[i], ';');
          ++i;
          p = number();
          EXPECT_LE(p, 100);
        }
        // Percentages are rounded to the nearest of 0 to 255: 50 gives 12800 / 100 = 128, and 100
        // gives 255.
        const auto eight = [](int p) { return static_cast<std::uint32_t>((p * 255 + 50) / 100); };
        registers[colour] =
            (eight(percent[0]) << 16) | (eight(percent[1]) << 8) | eight(percent[2]);
        defined[colour] = true;
      }
    } else if (c == '!') {
      ++i;
      // A repeat count stands before the sixel it repeats: "!10~" paints ten full columns.
      const int count = number();
      paint(body[i] - '?', count);
      ++i;
    } else if (c == '$') {
      // Back to the left edge of the same band, for a pass in another colour; '-' below also moves
      // down to the next band of six rows.
      x = 0;
      ++i;
    } else if (c == '-') {
      x = 0;
      y += 6;
      ++i;
    } else if (c >= '?' && c <= '~') {
      paint(c - '?', 1);
      ++i;
    } else {
      ADD_FAILURE() << "unexpected sixel byte " << static_cast<int>(c);
      return;
    }
  }
}

}  // namespace velmox::platform::testing
