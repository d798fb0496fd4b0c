// tallis/text.cpp - UTF-8 white space, lossy UTF-8 repair and path segments.
#include "tallis/text.hpp"

#include <cstddef>
#include <cstdint>

namespace tallis {
namespace {

// One step through UTF-8 text: a well-formed sequence with its code point, or the maximal
// ill-formed subsequence (at least one byte) that stands in for one replacement character.
struct Step {
  std::size_t size = 1;
  bool valid = false;
  char32_t code_point = 0;
};

Step step_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, true, lead};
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
    if (at + i >= text.size()) return {i, false, 0};
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte < low || byte > high) return {i, false, 0};
    code_point = (code_point << 6) | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {length, true, code_point};
}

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
    const Step step = step_at(text, text.size() - size);
    return step.valid && step.size == size && is_white_space(step.code_point) ? size : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Step step = step_at(text, 0);
    if (!step.valid || !is_white_space(step.code_point)) break;
    text.remove_prefix(step.size);
  }
  while (const std::size_t size = trailing_white_space(text))
    text.remove_suffix(size);
  return text;
}

bool is_blank(std::string_view text) {
  return trim_white_space(text).empty();
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Step step = step_at(bytes, at);
    if (step.valid) {
      out.append(bytes.substr(at, step.size));
    } else {
      out += "\xEF\xBF\xBD";
    }
    at += step.size;
  }
  return out;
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
