// tallis/text.cpp - UTF-8 white space and path segments.
#include "tallis/text.hpp"

#include <cstddef>

#include "platform/text/utf8.hpp"

namespace tallis {
namespace {

using platform::text::decode_utf8;
using platform::text::Decoded;

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The size of the white-space character that ends `text`, or 0 when it ends in anything else.
std::size_t trailing_white_space(std::string_view text) {
  for (std::size_t size = 1; size <= 4 && size <= text.size(); ++size) {
    const auto byte = static_cast<unsigned char>(text[text.size() - size]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: the character starts earlier
    const Decoded c = decode_utf8(text, text.size() - size);
    return c.valid && c.size == size && is_white_space(c.code_point) ? size : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Decoded c = decode_utf8(text, 0);
    if (!c.valid || !is_white_space(c.code_point)) break;
    text.remove_prefix(c.size);
  }
  while (const std::size_t size = trailing_white_space(text))
    text.remove_suffix(size);
  return text;
}

bool is_blank(std::string_view text) {
  return trim_white_space(text).empty();
}

std::expected<Encoded, ClientError> path_segment(std::string_view value,
                                                 std::string_view argument) {
  // Each would make the path name another endpoint: an empty segment leaves the collection's own
  // path ("/api/issues/" creates or lists issues) or a doubled slash inside a longer one, and a
  // URL parser resolves a dot segment away.
  std::string_view refused;
  if (value.empty()) {
    refused = "empty";
  } else if (value == "." || value == "..") {
    refused = "\".\" or \"..\"";
  } else {
    return percent_encode(value);
  }
  return std::unexpected(
      ClientError::message(std::string(argument) + " must not be " + std::string(refused)));
}

}  // namespace tallis
