// platform/text/utf8.hpp - UTF-8 and UTF-16: encoding a code point, decoding one character,
// validation and repair (shared by every layer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::text {

/// Appends the UTF-8 bytes of code point `cp` (at most U+10FFFF; surrogates are the caller's
/// affair).
inline void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

/// One step through encoded text: a well-formed character (`valid`, its code point, its `size` in
/// code units), or else the ill-formed units that stand for one replacement character.
struct Decoded {
  char32_t code_point = 0xFFFD;
  std::size_t size = 1;
  bool valid = false;
  friend bool operator==(const Decoded&, const Decoded&) = default;
};

namespace detail {

// The sequence of two to four bytes that a lead byte of 0x80 or above begins. The second byte's
// range is narrowed so that no overlong form, surrogate or code point past U+10FFFF is well
// formed; the first byte out of range ends the maximal subpart.
inline Decoded decode_utf8_sequence(std::string_view text, std::size_t at, unsigned char lead) {
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {0xFFFD, i, false};
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte < low || byte > high) return {0xFFFD, i, false};
    code_point = (code_point << 6) | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {code_point, length, true};
}

}  // namespace detail

/// The UTF-8 character that starts at byte `at` of `text` (`at` < `text.size()`). Where the bytes
/// there are not well formed (an overlong form, a surrogate, a code point past U+10FFFF, a
/// sequence cut short, a stray continuation byte), the result is not `valid`, its code point is
/// U+FFFD and its `size` covers the maximal subpart: the longest start of a well-formed sequence
/// found there, or the one byte that starts none (1 to 3 bytes).
[[nodiscard]] inline Decoded decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) [[likely]] {
    return {lead, 1, true};
  }
  return detail::decode_utf8_sequence(text, at, lead);
}

/// The UTF-8 character that ends `text` (not empty), decoded from the last of its last four bytes
/// that is not a continuation byte. Where those bytes do not make one well-formed character that
/// ends where `text` ends, the result is not `valid`, its code point is U+FFFD and its `size` is 1.
[[nodiscard]] Decoded decode_utf8_last(std::string_view text);

/// Whether `c` has the Unicode property White_Space: U+0009-U+000D, U+0020, U+0085, U+00A0,
/// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
[[nodiscard]] bool is_white_space(char32_t c);

/// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates, code points past
/// U+10FFFF, cut sequences or stray continuation bytes); the empty text is.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

/// `bytes` as valid UTF-8: each maximal subpart that `decode_utf8` finds replaced by U+FFFD (EF
/// BF BD); well-formed text comes back unchanged.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

/// The UTF-16 character that starts at unit `at` of `text` (`at` < `text.size()`): one unit, or a
/// high surrogate followed by a low one. A surrogate without its partner is not `valid`, has the
/// surrogate itself as its code point and a `size` of 1.
[[nodiscard]] inline Decoded decode_utf16(std::u16string_view text, std::size_t at) {
  const char32_t unit = text[at];
  if (unit < 0xD800 || unit > 0xDFFF) return {unit, 1, true};
  if (unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
    return {0x10000 + ((unit - 0xD800) << 10) + (text[at + 1] - 0xDC00), 2, true};
  }
  return {unit, 1, false};
}

}  // namespace platform::text
