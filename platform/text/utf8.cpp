// platform/text/utf8.cpp - validating and repairing UTF-8 text.
#include "platform/text/utf8.hpp"

namespace platform::text {

// Only the first byte found that is not a continuation byte can start the last character, so the
// loop stops there whatever it decodes. For "caf\xC3\xA9" it skips 0xA9 and decodes C3 A9 as
// U+00E9 with size 2; for text ending in a lone "\xC3" the decode gives size 1 but not valid.
Decoded decode_utf8_last(std::string_view text) {
  // A character is at most four bytes long, and only its first byte is no continuation byte.
  for (std::size_t size = 1; size <= 4 && size <= text.size(); ++size) {
    const auto byte = static_cast<unsigned char>(text[text.size() - size]);
    if ((byte & 0xC0) == 0x80) continue;
    const Decoded c = decode_utf8(text, text.size() - size);
    // A character that decodes but stops short of the end of `text` does not count as the last
    // one.
    if (c.valid && c.size == size) return c;
    break;
  }
  // Reached when all of the last four bytes are continuation bytes, or the character does not end
  // the text. The result is the default: U+FFFD, size 1, not valid.
  return {};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded c = decode_utf8(bytes, at);
    if (!c.valid) return false;
    // An ill-formed subpart has a size of 1 to 3, so the loop always moves forward.
    at += c.size;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  // Well-formed input needs exactly this much. Each one-byte subpart that is replaced grows the
  // output by two bytes.
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded c = decode_utf8(bytes, at);
    if (c.valid) {
      out.append(bytes.substr(at, c.size));
    } else {
      // One replacement stands for a whole maximal subpart. A cut-short "\xE2\x82" becomes a
      // single U+FFFD, not two.
      out += "\xEF\xBF\xBD";
    }
    at += c.size;
  }
  return out;
}

}  // namespace platform::text
