#include "platform/json/reader.hpp"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/json/copy_internal.hpp"
#include "platform/json/scan_internal.hpp"
#include "platform/text/utf8.hpp"

namespace platform::json {
namespace {

// The reader's descriptions of malformed JSON, all in one place.
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view eof_string = "EOF while parsing a string";
constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view expected_colon = "expected `:`";
constexpr std::string_view expected_comma_or_bracket = "expected `,` or `]`";
constexpr std::string_view expected_comma_or_brace = "expected `,` or `}`";
constexpr std::string_view expected_ident = "expected ident";
constexpr std::string_view expected_value = "expected value";
constexpr std::string_view invalid_escape = "invalid escape";
constexpr std::string_view invalid_number = "invalid number";
constexpr std::string_view number_out_of_range = "number out of range";
constexpr std::string_view invalid_code_point = "invalid unicode code point";
constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view key_must_be_a_string = "key must be a string";
constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
constexpr std::string_view trailing_comma = "trailing comma";
constexpr std::string_view trailing_characters = "trailing characters";
constexpr std::string_view end_of_hex_escape = "unexpected end of hex escape";
constexpr std::string_view recursion_limit = "recursion limit exceeded";
// A string required where another byte begins. No path of this reader reaches it: an object key
// that does not begin with a quote is "key must be a string", and a text member given another
// value is an invalid type.
[[maybe_unused]] constexpr std::string_view missing_quote = "expected `\"`";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a decimal number that std::from_chars found out of range is too large (rather than too
// small) for a double: its magnitude is then at least 1, i.e. its decimal exponent is not negative.
bool overflows(std::string_view number) {
  std::size_t i = number[0] == '-' ? 1 : 0;
  std::int64_t magnitude = 0;
  bool significant = false;
  for (; i < number.size() && is_digit(number[i]); ++i) {
    if (significant) {
      ++magnitude;
    } else if (number[i] != '0') {
      significant = true;
    }
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && is_digit(number[i]); ++i) {
      if (!significant) {
        --magnitude;
        if (number[i] != '0') significant = true;
      }
    }
  }
  std::int64_t exponent = 0;
  if (i < number.size()) {  // 'e' or 'E'
    ++i;
    const bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    for (; i < number.size(); ++i) {
      // Saturate: any exponent this large decides the question on its own.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent >= 0;
}

}  // namespace

std::string to_text(const ReadError& error) {
  if (error.line == 0) return error.message;
  std::string out = error.message;
  out += " at line ";
  out += std::to_string(error.line);
  out += " column ";
  out += std::to_string(error.column);
  return out;
}

std::expected<Value, ReadError> parse(std::string_view text) {
  Reader reader(text);
  Value out;
  if (!reader.value(out) || !reader.finish()) return std::unexpected(reader.take_error());
  return out;
}

bool Reader::fail(std::size_t pos, std::string_view message) {
  std::uint64_t line = 1;
  std::size_t line_start = 0;
  const char* data = text_.data();
  for (const void* lf = std::memchr(data, '\n', pos); lf != nullptr;
       lf = std::memchr(data + line_start, '\n', pos - line_start)) {
    ++line;
    line_start = static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
  }
  error_ = ReadError{std::string(message), line, pos - line_start};
  return false;
}

bool Reader::fail_at(std::string_view message) {
  return fail(pos_, message);
}

bool Reader::fail_peek(std::string_view message) {
  return fail(pos_ < text_.size() ? pos_ + 1 : text_.size(), message);
}

bool Reader::scalar(Scalar& out) {
  return read_scalar(out, false);
}

bool Reader::integer_scalar(Scalar& out) {
  return read_scalar(out, true);
}

bool Reader::read_scalar(Scalar& out, bool keep_big_integers) {
  switch (peek()) {
    case -1:
      return fail_peek(eof_value);
    case 'n':
      out.kind = Value::Kind::null;
      return literal("ull");
    case 't':
      out.kind = Value::Kind::boolean;
      out.boolean = true;
      return literal("rue");
    case 'f':
      out.kind = Value::Kind::boolean;
      out.boolean = false;
      return literal("alse");
    case '"':
      out.kind = Value::Kind::string;
      return string<true>(out.text);
    case '[':
      out.kind = Value::Kind::array;
      return true;
    case '{':
      out.kind = Value::Kind::object;
      return true;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return number(out, keep_big_integers);
    default:
      return fail_peek(expected_value);
  }
}

bool Reader::literal(std::string_view rest) {
  ++pos_;
  for (const char expected : rest) {
    if (pos_ == text_.size()) return fail_at(eof_value);
    if (text_[pos_++] != expected) return fail_at(expected_ident);
  }
  return true;
}

// Consumes a number, checking its syntax; `integral` tells whether it has neither a fraction nor
// an exponent.
bool Reader::number_syntax(bool& integral) {
  const std::size_t size = text_.size();
  if (text_[pos_] == '-') {
    ++pos_;
    if (pos_ == size) return fail_at(eof_value);
    if (!is_digit(text_[pos_])) {
      ++pos_;
      return fail_at(invalid_number);
    }
  }
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < size && is_digit(text_[pos_])) return fail_peek(invalid_number);
  } else {
    while (pos_ < size && is_digit(text_[pos_]))
      ++pos_;
  }
  integral = true;
  if (pos_ < size && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (pos_ == size) return fail_peek(eof_value);
    if (!is_digit(text_[pos_])) return fail_peek(invalid_number);
    while (pos_ < size && is_digit(text_[pos_]))
      ++pos_;
  }
  if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ == size) return fail_at(eof_value);
    if (!is_digit(text_[pos_])) {
      ++pos_;
      return fail_at(invalid_number);
    }
    while (pos_ < size && is_digit(text_[pos_]))
      ++pos_;
  }
  return true;
}

bool Reader::number(Scalar& out, bool keep_big_integers) {
  const std::size_t start = pos_;
  bool integral = true;
  if (!number_syntax(integral)) return false;
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  out.text = std::string_view(first, pos_ - start);
  const bool negative = *first == '-';
  if (integral) {
    if (!negative) {
      if (std::from_chars(first, last, out.u64).ec == std::errc{}) {
        out.kind = Value::Kind::u64;
        return true;
      }
      if (keep_big_integers) {
        out.kind = Value::Kind::f64;
        out.big_integer = true;
        return true;
      }
    } else if (std::from_chars(first, last, out.i64).ec == std::errc{} && out.i64 != 0) {
      out.kind = Value::Kind::i64;
      return true;
    }
  }
  out.kind = Value::Kind::f64;
  const auto result = std::from_chars(first, last, out.f64);
  if (result.ec == std::errc::result_out_of_range) {
    if (overflows(out.text)) return fail_at(number_out_of_range);
    out.f64 = negative ? -0.0 : 0.0;
  }
  return true;
}

// The common string, ASCII without escapes, is taken in one scan up to its closing quotation mark;
// any other goes on in `string_rest` from the first byte that needs a closer look.
template <bool build>
inline bool Reader::string(std::string_view& out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t start = pos_ + 1;
  const std::size_t end = detail::plain_run<true>(bytes, start, text_.size());
  if (end < text_.size() && bytes[end] == '"') {
    if constexpr (build) out = std::string_view(text_.data() + start, end - start);
    pos_ = end + 1;
    return true;
  }
  pos_ = end;
  return string_rest<build>(start, out);
}

template <bool build>
bool Reader::string_rest(std::size_t start, std::string_view& out) {
  const std::size_t size = text_.size();
  const char* data = text_.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t run = start;  // first byte not yet copied into scratch_
  bool escaped = false;
  bool invalid_utf8 = false;
  for (;; pos_ = detail::plain_run<true>(bytes, pos_, size)) {
    if (pos_ == size) return fail_at(eof_string);
    const unsigned char c = bytes[pos_];
    if (c >= 0x80) {
      const platform::text::Decoded character = platform::text::decode_utf8(text_, pos_);
      // An invalid sequence is reported only once the string has ended, so that a syntax error
      // further on in the string wins. Its bytes are all 0x80 or above: none ends the string.
      if (!character.valid) invalid_utf8 = true;
      pos_ += character.size;
      continue;
    }
    if (c == '"') {
      if constexpr (build) {
        if (escaped) {
          scratch_.append(data + run, pos_ - run);
          out = scratch_;
        } else {
          out = std::string_view(text_.data() + start, pos_ - start);
        }
      }
      ++pos_;
      if (invalid_utf8) return fail_at(invalid_code_point);
      return true;
    }
    if (c < 0x20) {
      ++pos_;
      return fail_at(control_character);
    }
    if constexpr (build) {
      if (!escaped) {
        scratch_.clear();
        escaped = true;
      }
      scratch_.append(data + run, pos_ - run);
    }
    ++pos_;
    if (!escape(build ? &scratch_ : nullptr)) return false;
    run = pos_;
  }
}

bool Reader::escape(std::string* out) {
  if (pos_ == text_.size()) return fail_at(eof_string);
  char plain = 0;
  switch (text_[pos_++]) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      return unicode_escape(out);
    default:
      return fail_at(invalid_escape);
  }
  if (out != nullptr) out->push_back(plain);
  return true;
}

bool Reader::unicode_escape(std::string* out) {
  std::uint32_t cp = 0;
  if (!hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(lone_surrogate);
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    for (const char expected : {'\\', 'u'}) {
      if (pos_ == text_.size()) return fail_at(eof_string);
      if (text_[pos_++] != expected) return fail_at(end_of_hex_escape);
    }
    std::uint32_t low = 0;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail_at(lone_surrogate);
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  if (out != nullptr) platform::text::append_utf8(*out, cp);
  return true;
}

bool Reader::hex4(std::uint32_t& out) {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_at(eof_string);
  }
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int digit = hex_digit(text_[pos_ + i]);
    // The escape fails at its first byte that is not a hexadecimal digit, which counts as read.
    if (digit < 0) return fail(pos_ + i + 1, invalid_escape);
    v = v * 16 + static_cast<std::uint32_t>(digit);
  }
  pos_ += 4;
  out = v;
  return true;
}

bool Reader::open() {
  if (depth_ == max_depth) return fail_peek(recursion_limit);
  ++depth_;
  ++pos_;
  return true;
}

bool Reader::next_element(bool first, bool& more) {
  int c = peek();
  if (c == ']') {
    ++pos_;
    --depth_;
    more = false;
    return true;
  }
  if (c == -1) return fail_peek(eof_list);
  if (!first) {
    if (c != ',') return fail_peek(expected_comma_or_bracket);
    ++pos_;
    if (peek() == ']') return fail_peek(trailing_comma);
  }
  more = true;
  return true;
}

bool Reader::next_key(bool first, bool& more, std::string_view& key) {
  int c = peek();
  if (c == '}') {
    ++pos_;
    --depth_;
    more = false;
    return true;
  }
  if (c == -1) return fail_peek(eof_object);
  if (!first) {
    if (c != ',') return fail_peek(expected_comma_or_brace);
    ++pos_;
    c = peek();
    if (c == '}') return fail_peek(trailing_comma);
    if (c == -1) return fail_peek(eof_value);
  }
  if (c != '"') return fail_peek(key_must_be_a_string);
  more = true;
  return string<true>(key);
}

bool Reader::colon() {
  const int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c == -1) return fail_peek(eof_object);
  return fail_peek(expected_colon);
}

bool Reader::close_array_form() {
  const int c = peek();
  if (c == ']') {
    ++pos_;
    --depth_;
    return true;
  }
  if (c == -1) return fail_peek(eof_list);
  if (c == ',') {
    ++pos_;
    if (peek() == ']') return fail_peek(trailing_comma);
  }
  return fail_peek(trailing_characters);
}

bool Reader::finish() {
  if (peek() != -1) return fail_peek(trailing_characters);
  return true;
}

bool Reader::value(Value& out) {
  switch (peek()) {
    case '[':
      return open() && array_into(out);
    case '{':
      return open() && object_into(out);
    case '"': {
      std::string_view text;
      if (!string<true>(text)) return false;
      detail::assign(out.v_.emplace<std::string>(), text);
      return true;
    }
    default:
      break;
  }
  Scalar s;
  if (!scalar(s)) return false;
  switch (s.kind) {
    case Value::Kind::boolean:
      out.v_.emplace<bool>(s.boolean);
      break;
    case Value::Kind::u64:
      out.v_.emplace<std::uint64_t>(s.u64);
      break;
    case Value::Kind::i64:
      out.v_.emplace<std::int64_t>(s.i64);
      break;
    case Value::Kind::f64:
      out.v_.emplace<double>(s.f64);
      break;
    default:
      out.v_.emplace<std::monostate>();
      break;
  }
  return true;
}

// Containers are read in place and start with room for two entries, so that the small objects and
// arrays of tracker answers need one or two allocations and move each entry at most once. Room for
// four read a hundred issues faster, but its pattern of frees let glibc hand the heap back to the
// system after each large read, to be faulted in again page by page on the next one.
constexpr std::size_t initial_room = 2;

bool Reader::array_into(Value& out) {
  Array& array = out.v_.emplace<Array>();
  array.reserve(initial_room);
  bool more = false;
  for (bool first = true;; first = false) {
    if (!next_element(first, more)) return false;
    if (!more) return true;
    if (!value(array.emplace_back())) return false;
  }
}

bool Reader::object_into(Value& out) {
  // Objects up to this size find a repeated key by scanning; larger ones keep an index so that a
  // body with many members stays linear.
  constexpr std::size_t scan_limit = 16;
  Object& object = out.v_.emplace<Object>();
  object.reserve(initial_room);
  std::optional<std::unordered_map<std::string, std::size_t>> index;
  bool more = false;
  std::string_view key;
  for (bool first = true;; first = false) {
    if (!next_key(first, more, key)) return false;
    if (!more) break;
    const std::size_t count = object.size();
    std::size_t found = count;
    if (count < scan_limit) {
      for (std::size_t i = 0; i < count; ++i) {
        if (object[i].key == key) {
          found = i;
          break;
        }
      }
    } else {
      if (!index) {
        index.emplace();
        for (std::size_t i = 0; i < count; ++i)
          index->emplace(object[i].key, i);
      }
      if (const auto it = index->find(std::string(key)); it != index->end()) found = it->second;
    }
    // The key is looked up and copied before the value is read: the value's strings reuse the
    // scratch buffer that an escaped key lives in.
    if (found == count) {
      detail::assign(object.emplace_back().key, key);
      if (index) index->emplace(std::string(key), count);
    }
    // A repeated key's value replaces the one before it in place.
    if (!colon() || !value(object[found].value)) return false;
  }
  return true;
}

bool Reader::skip() {
  const int c = peek();
  if (c == '[' || c == '{') return open() && skip_container(c == '{');
  if (c == '"') {
    std::string_view ignored;
    return string<false>(ignored);
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    bool integral = true;
    return number_syntax(integral);
  }
  Scalar s;
  return scalar(s);
}

bool Reader::skip_container(bool object) {
  bool more = false;
  std::string_view key;
  for (bool first = true;; first = false) {
    if (object) {
      if (!next_key(first, more, key)) return false;
      if (!more) return true;
      if (!colon()) return false;
    } else {
      if (!next_element(first, more)) return false;
      if (!more) return true;
    }
    if (!skip()) return false;
  }
}

}  // namespace platform::json
