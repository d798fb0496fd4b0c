// platform/text/utf8.cpp - validating and repairing UTF-8 text.
#include "platform/text/utf8.hpp"

namespace platform::text {

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded c = decode_utf8(bytes, at);
    if (!c.valid) return false;
    at += c.size;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded c = decode_utf8(bytes, at);
    if (c.valid) {
      out.append(bytes.substr(at, c.size));
    } else {
      out += "\xEF\xBF\xBD";
    }
    at += c.size;
  }
  return out;
}

}  // namespace platform::text
