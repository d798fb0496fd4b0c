/*
 * Builds the text that failure messages use to name a JSON value that did not fit, and the
 * messages themselves. Both `describe_found` overloads switch on the value's kind and pass to one
 * per-kind describer, which labels the rendered value and wraps it in backticks through `quoted`.
 * The message functions join a found description and an expected description through
 * `expectation`. `describe_found_string` decodes the text as UTF-8 and escapes it, so that
 * invisible or malformed characters are shown.
 */
#include "platform/json/found_kind.hpp"

#include <charconv>

#include "platform/json/writer.hpp"
#include "platform/text/utf8.hpp"

namespace platform::json {
namespace {

// The characters beyond the ASCII controls that a description writes as \u{...}: invisible
// formatting characters and combining marks, which would otherwise hide in or merge with the
// surrounding text. Kept small on purpose; every other character is shown as it is.
bool is_hidden(std::uint32_t cp) {
  // Each range is inclusive at both ends. For example, U+0301 falls in 0x0300-0x036F and so counts
  // as hidden.
  struct Range {
    std::uint32_t first, last;
  };
  static constexpr Range ranges[] = {
      {0x00, 0x1F},     {0x7F, 0x9F},     {0xAD, 0xAD},     {0x0300, 0x036F},
      {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E},
      {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
  };
  for (const Range& r : ranges) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

// For example, quoted("integer", "-5") gives "integer `-5`".
std::string quoted(std::string_view open, std::string_view inner) {
  std::string out;
  out.reserve(open.size() + inner.size() + 2);
  out += open;
  out += " `";
  out += inner;
  out += '`';
  return out;
}

// The extra 11 bytes reserved are exactly ", expected ". For example, ("invalid type: ", "null",
// "a string") gives "invalid type: null, expected a string".
std::string expectation(std::string_view head, std::string_view found, std::string_view expected) {
  std::string out;
  out.reserve(head.size() + found.size() + expected.size() + 11);
  out += head;
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

}  // namespace

std::string describe_found_boolean(bool b) {
  return quoted("boolean", b ? "true" : "false");
}

std::string describe_found_integer(std::int64_t n) {
  return quoted("integer", std::to_string(n));
}

std::string describe_found_integer(std::uint64_t n) {
  return quoted("integer", std::to_string(n));
}

std::string describe_found_float(double d) {
  std::string digits;
  format_double(digits, d);
  return quoted("floating point", digits);
}

std::string describe_found_string(std::string_view text) {
  std::string out = "string \"";
  out.reserve(out.size() + text.size() + 1);
  // `i` moves by the decoded length, or by a single byte when the sequence is ill-formed, so every
  // byte is visited once.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // Each byte of an ill-formed sequence is a replacement character of its own.
    const platform::text::Decoded c = platform::text::decode_utf8(text, i);
    i += c.valid ? c.size : 1;
    const std::uint32_t cp = c.code_point;
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case 0:
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      default:
        break;
    }
    if (!c.valid) {
      out += "\\u{fffd}";
    } else if (is_hidden(cp)) {
      char digits[8];
      // A code point below 0x110000 needs at most six hex digits, so eight bytes always fit.
      // `to_chars` writes lower case with no leading zeros, so 0x200B becomes "200b".
      const auto end = std::to_chars(digits, digits + sizeof digits, cp, 16).ptr;
      out += "\\u{";
      out.append(digits, end);
      out += '}';
    } else {
      // A visible character is copied as its original bytes rather than re-encoded.
      out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::string describe_found(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return describe_found_boolean(*value.as_bool());
    case Value::Kind::u64:
      return describe_found_integer(*value.as_u64());
    case Value::Kind::i64:
      return describe_found_integer(*value.as_i64());
    case Value::Kind::f64:
      return describe_found_float(*value.as_f64());
    case Value::Kind::string:
      return describe_found_string(*value.as_string());
    case Value::Kind::array:
      return "sequence";
    case Value::Kind::object:
      return "map";
  }
  // Reached only when the kind holds a value outside the listed enumerators.
  return "null";
}

std::string describe_found(const Scalar& scalar) {
  switch (scalar.kind) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return describe_found_boolean(scalar.boolean);
    case Value::Kind::u64:
      return describe_found_integer(scalar.u64);
    case Value::Kind::i64:
      return describe_found_integer(scalar.i64);
    case Value::Kind::f64:
      // The reader marks an integer too large for u64 as f64 with `big_integer` set. Its written
      // digits are shown instead of the rounded double, so 18446744073709551616 appears as
      // "integer `18446744073709551616`".
      if (scalar.big_integer) return quoted("integer", scalar.text);
      return describe_found_float(scalar.f64);
    case Value::Kind::string:
      return describe_found_string(scalar.text);
    case Value::Kind::array:
      return "sequence";
    case Value::Kind::object:
      return "map";
  }
  return "null";
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  return expectation("invalid type: ", found, expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
  return expectation("invalid value: ", found, expected);
}

// For example, (3, "2 elements") gives "invalid length 3, expected 2 elements".
std::string invalid_length_message(std::size_t n, std::string_view expected) {
  return expectation("invalid length ", std::to_string(n), expected);
}

std::string missing_field_message(std::string_view key) {
  return quoted("missing field", key);
}

std::string duplicate_field_message(std::string_view key) {
  return quoted("duplicate field", key);
}

}  // namespace platform::json
