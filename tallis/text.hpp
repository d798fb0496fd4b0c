// tallis/text.hpp - text shared by the endpoint calls: blanks, percent-encoding and the path
// segments of request paths.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "tallis/errors.hpp"

namespace tallis {

/// `text` without the Unicode White_Space characters (U+0009-U+000D, U+0020, U+0085, U+00A0,
/// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at both ends, read as UTF-8;
/// bytes that are not valid UTF-8 count as other characters.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

/// Whether `text` is empty after `trim_white_space`.
[[nodiscard]] bool is_blank(std::string_view text);

/// A percent-encoded text: either a view of the input (nothing needed encoding, so nothing was
/// copied) or an owned encoded copy. A view stays valid only as long as the encoded input does.
class Encoded {
 public:
  explicit Encoded(std::string_view unchanged) : text_(unchanged) {}
  explicit Encoded(std::string encoded) : text_(std::move(encoded)) {}

  /// The encoded text.
  [[nodiscard]] std::string_view view() const {
    if (const auto* owned = std::get_if<std::string>(&text_)) return *owned;
    return std::get<std::string_view>(text_);
  }
  operator std::string_view() const { return view(); }
  /// Whether the input was handed back unchanged, without a copy.
  [[nodiscard]] bool is_unchanged() const { return text_.index() == 0; }

  friend std::string operator+(std::string lhs, const Encoded& rhs) {
    lhs += rhs.view();
    return lhs;
  }
  friend bool operator==(const Encoded& lhs, std::string_view rhs) { return lhs.view() == rhs; }

 private:
  std::variant<std::string_view, std::string> text_;
};

/// Percent-encodes the UTF-8 bytes of `text` for a URL path segment or query value: A-Z a-z 0-9
/// "-" "." "_" "~" stay, every other byte becomes "%" and two upper-case hex digits ("+" -> %2B,
/// " " -> %20, "ü" -> %C3%BC). Returns a view of `text` itself when nothing needs encoding.
[[nodiscard]] Encoded percent_encode(std::string_view text);

/// `value` percent-encoded for one path segment. Fails with the message "{argument} must not be
/// empty" for the empty value, and "{argument} must not be \".\" or \"..\"" for a value that is
/// exactly "." or "..", which a URL parser would take as a dot segment: either would send the
/// request to another endpoint.
[[nodiscard]] std::expected<Encoded, ClientError> path_segment(std::string_view value,
                                                               std::string_view argument);

/// "/api/issues/{issue_id}{rest}" with the id as one percent-encoded path segment; fails as
/// `path_segment` does for the argument "issue_id" (an empty id, "." or "..").
[[nodiscard]] std::expected<std::string, ClientError> issue_path(std::string_view issue_id,
                                                                 std::string_view rest);

}  // namespace tallis
