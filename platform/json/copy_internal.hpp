// platform/json/copy_internal.hpp - copying short texts without a call; for the JSON module's own
// code only (the record engine's inline readers among it).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::json::detail {

/// Copies `n` bytes, `width` <= n <= 2 * `width`, as two overlapping blocks of `width` bytes.
template <std::size_t width>
inline void copy_overlapping(char* at, const char* from, std::size_t n) {
  char first[width];
  char last[width];
  std::memcpy(first, from, width);
  std::memcpy(last, from + n - width, width);
  std::memcpy(at, first, width);
  std::memcpy(at + n - width, last, width);
}

/// Copies `n` bytes from `from` to `at`; up to sixteen bytes are moved without a call.
inline void copy_bytes(char* at, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(at, from, n);
  } else if (n >= 8) {
    copy_overlapping<8>(at, from, n);
  } else if (n >= 4) {
    copy_overlapping<4>(at, from, n);
  } else {
    for (std::size_t i = 0; i < n; ++i)
      at[i] = from[i];
  }
}

/// Makes `out` hold `text`: a text that fits the room `out` has (such as its own inline buffer)
/// is copied without a call, a longer one is allocated at its exact size.
inline void assign(std::string& out, std::string_view text) {
  if (text.size() > out.capacity()) {
    out.assign(text);
    return;
  }
  out.resize_and_overwrite(text.size(), [&](char* at, std::size_t) {
    copy_bytes(at, text.data(), text.size());
    return text.size();
  });
}

}  // namespace platform::json::detail
