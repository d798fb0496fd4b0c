// platform/json/scan_internal.hpp - finding the bytes of a JSON string that need attention; for
// the reader's and the writer's sources only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define CORVANE_JSON_SSE2 1
#endif

namespace platform::json::detail {

/// The high bit of each byte of `w` that is a quotation mark, a backslash or a control character.
/// A borrow can also flag a byte above (more significant than) one that truly matched, never one
/// below it, so the lowest flag is exact and any flag means a match.
inline std::uint64_t escape_flags(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x; };
  return (has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w)) &
         0x8080808080808080;
}

/// The index of the first byte at or after `pos` that is a quotation mark, a backslash or a
/// control character, or (when `stop_at_non_ascii`) a byte of 0x80 or above; `size` when there is
/// none. Sixteen bytes are tested at once where the target has SSE2, eight at once on other
/// little-endian targets.
template <bool stop_at_non_ascii>
inline std::size_t plain_run(const unsigned char* bytes, std::size_t pos, std::size_t size) {
#if defined(CORVANE_JSON_SSE2)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  while (size - pos >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, control_max), chunk);
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)), control);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    // The sign bit of each byte flags the non-ASCII ones.
    if constexpr (stop_at_non_ascii) mask |= static_cast<unsigned>(_mm_movemask_epi8(chunk));
    if (mask != 0) return pos + static_cast<std::size_t>(std::countr_zero(mask));
    pos += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (size - pos >= 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, bytes + pos, 8);
      std::uint64_t special = escape_flags(w);
      if constexpr (stop_at_non_ascii) special |= w & 0x8080808080808080;
      // Borrows only run upwards, so the lowest flagged byte is exact.
      if (special != 0) return pos + static_cast<std::size_t>(std::countr_zero(special) / 8);
      pos += 8;
    }
  }
  for (; pos < size; ++pos) {
    const unsigned char c = bytes[pos];
    if (c == '"' || c == '\\' || c < 0x20 || (stop_at_non_ascii && c >= 0x80)) break;
  }
  return pos;
}

/// Whether `text` goes into a JSON string as it is: no quotation mark, backslash or control
/// character. A text shorter than sixteen bytes is tested with two overlapping loads.
inline bool is_plain(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n >= 16) return plain_run<false>(bytes, 0, n) == n;
  if (n >= 8) {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::memcpy(&first, bytes, 8);
    std::memcpy(&last, bytes + n - 8, 8);
    return (escape_flags(first) | escape_flags(last)) == 0;
  }
  if (n >= 4) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, bytes, 4);
    std::memcpy(&last, bytes + n - 4, 4);
    return escape_flags(first | (std::uint64_t{last} << 32)) == 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == '"' || bytes[i] == '\\' || bytes[i] < 0x20) return false;
  }
  return true;
}

}  // namespace platform::json::detail
