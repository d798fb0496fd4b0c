// platform/json/found_kind.hpp - how a JSON value that did not fit is told in failure messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"

namespace platform::json {

/// The found kind of a value: "null", "boolean `true`", "integer `-5`", "floating point `1.5`"
/// (the double as `format_double` writes it: 30.0, 1e+16, -0.0), "string \"...\"", "sequence" or
/// "map".
[[nodiscard]] std::string describe_found(const Value& value);

/// The found kind of a scalar met by the pull reader; an array or object scalar (the bracket that
/// opens one) is "sequence" or "map", a big integer "integer `{digits}`" as written.
[[nodiscard]] std::string describe_found(const Scalar& scalar);

/// "boolean `true`" or "boolean `false`".
[[nodiscard]] std::string describe_found_boolean(bool b);
/// "integer `{n}`" in decimal.
[[nodiscard]] std::string describe_found_integer(std::int64_t n);
/// "integer `{n}`" in decimal.
[[nodiscard]] std::string describe_found_integer(std::uint64_t n);
/// "floating point `{d}`" with `format_double`'s text.
[[nodiscard]] std::string describe_found_float(double d);
/// "string \"{text}\"" with \" \\ \0 \t \r \n escaped, and as \u{hex} (lower case, no leading
/// zeros) the C0 and C1 controls, DEL, U+00AD, U+200B-U+200F, U+2028-U+202E, U+2060-U+2064,
/// U+FEFF and the combining marks U+0300-U+036F, U+1AB0-U+1AFF, U+1DC0-U+1DFF, U+20D0-U+20FF,
/// U+FE20-U+FE2F; every other character as it is. A byte that is not valid UTF-8 is written as
/// \u{fffd}.
[[nodiscard]] std::string describe_found_string(std::string_view text);

/// "invalid type: {found}, expected {expected}".
[[nodiscard]] std::string invalid_type_message(std::string_view found, std::string_view expected);
/// "invalid value: {found}, expected {expected}".
[[nodiscard]] std::string invalid_value_message(std::string_view found, std::string_view expected);
/// "missing field `{key}`".
[[nodiscard]] std::string missing_field_message(std::string_view key);
/// "duplicate field `{key}`".
[[nodiscard]] std::string duplicate_field_message(std::string_view key);
/// "invalid length {n}, expected {expected}".
[[nodiscard]] std::string invalid_length_message(std::size_t n, std::string_view expected);

}  // namespace platform::json
