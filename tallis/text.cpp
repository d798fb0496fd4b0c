// tallis/text.cpp - white space, percent-encoding and path segments.
#include "tallis/text.hpp"

#include <cstddef>

#include "platform/text/utf8.hpp"
#include "platform/url/url.hpp"

namespace tallis {

std::string_view trim_white_space(std::string_view text) {
  using platform::text::Decoded;
  while (!text.empty()) {
    const Decoded c = platform::text::decode_utf8(text, 0);
    if (!c.valid || !platform::text::is_white_space(c.code_point)) break;
    text.remove_prefix(c.size);
  }
  while (!text.empty()) {
    const Decoded c = platform::text::decode_utf8_last(text);
    if (!c.valid || !platform::text::is_white_space(c.code_point)) break;
    text.remove_suffix(c.size);
  }
  return text;
}

bool is_blank(std::string_view text) {
  return trim_white_space(text).empty();
}

Encoded percent_encode(std::string_view text) {
  auto encoded = platform::url::percent_encode_component(text);
  if (!encoded) return Encoded(text);
  return Encoded(std::move(*encoded));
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

std::expected<std::string, ClientError> issue_path(std::string_view issue_id,
                                                   std::string_view rest) {
  auto id = path_segment(issue_id, "issue_id");
  if (!id) return std::unexpected(std::move(id).error());
  return "/api/issues/" + *id + std::string(rest);
}

}  // namespace tallis
