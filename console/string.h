#pragma once

// A string of 8-bit character codes as the console makes them: a poll result
// or a one-character string, made for one use and released by whatever
// consumes it. The empty string owns nothing: every empty result is the same
// constant, and making one allocates nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace velmox::console {

class String {
 public:
  String() = default;
  String(String&&) noexcept = default;
  String& operator=(String&&) noexcept = default;
  String(const String&) = delete;
  String& operator=(const String&) = delete;
  ~String() = default;

  // A new string holding a copy of `codes`.
  static String Of(std::span<const std::uint8_t> codes);

  std::span<const std::uint8_t> codes() const { return {storage_.get(), length_}; }
  std::size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }

  // A string is its codes wherever codes are asked for.
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator std::span<const std::uint8_t>() const { return codes(); }

 private:
  std::unique_ptr<std::uint8_t[]> storage_;
  std::size_t length_ = 0;
};

// The codes of a text written in the source, as a string to print.
inline std::span<const std::uint8_t> Codes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace velmox::console
