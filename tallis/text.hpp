// tallis/text.hpp - text checks shared by the endpoint calls: blanks and path segments.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tallis/client.hpp"
#include "tallis/client_error.hpp"

namespace tallis {

/// `text` without the Unicode White_Space characters (U+0009-U+000D, U+0020, U+0085, U+00A0,
/// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at both ends, read as UTF-8;
/// bytes that are not valid UTF-8 count as other characters.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

/// Whether `text` is empty after `trim_white_space`.
[[nodiscard]] bool is_blank(std::string_view text);

/// `value` percent-encoded for one path segment. Fails with the message "{argument} must not be
/// empty" for the empty value, and "{argument} must not be \".\" or \"..\"" for a value that is
/// exactly "." or "..", which a URL parser would take as a dot segment: either would send the
/// request to another endpoint.
[[nodiscard]] std::expected<Encoded, ClientError> path_segment(std::string_view value,
                                                               std::string_view argument);

}  // namespace tallis
