#include "platform/json/writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/json/scan_internal.hpp"

namespace platform::json {
namespace {

// 0 = copy unchanged; otherwise the letter after the backslash, or 'u' for \u00xx.
constexpr std::array<char, 256> escape_table = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c)
    table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

constexpr char hex_digits[] = "0123456789abcdef";

template <typename Int>
void append_integer(std::string& out, Int n) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, end);
}

}  // namespace

namespace {

#if defined(CORVANE_JSON_SSE2)
inline __m128i load16(const unsigned char* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Bit i set when byte i of the sixteen is a control character.
inline unsigned control_mask(__m128i chunk) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(0x1F)), chunk)));
}

// Bit i set when byte i of the sixteen needs an escape.
inline unsigned special_mask(__m128i chunk) {
  const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')),
                                   _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')));
  return static_cast<unsigned>(_mm_movemask_epi8(hit)) | control_mask(chunk);
}
#endif

// The escaped length of the byte `byte`, which needs an escape.
inline std::size_t escaped_size(unsigned char byte) {
  return escape_table[byte] == 'u' ? 6 : 2;
}

}  // namespace

std::size_t quoted_size(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t total = size + 2;
  std::size_t pos = 0;
#if defined(CORVANE_JSON_SSE2)
  // Escapes are rare, so the flagged bytes are visited one by one rather than counted: a popcount
  // is a library call on baseline x86-64.
  for (; size - pos >= 16; pos += 16) {
    for (unsigned special = special_mask(load16(bytes + pos)); special != 0;
         special &= special - 1) {
      total += escaped_size(bytes[pos + static_cast<std::size_t>(std::countr_zero(special))]) - 1;
    }
  }
#endif
  for (pos = detail::plain_run<false>(bytes, pos, size); pos < size;
       pos = detail::plain_run<false>(bytes, pos + 1, size)) {
    total += escaped_size(bytes[pos]) - 1;
  }
  return total;
}

char* write_quoted(char* at, std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  *at++ = '"';
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t plain = 0;
#if defined(CORVANE_JSON_SSE2)
    if (size - pos >= 16) {
      // The whole block is stored at once: what it puts past the plain run is overwritten next,
      // and it never reaches past the end, since the rest of the text and the closing quote
      // take at least seventeen bytes.
      const __m128i chunk = load16(bytes + pos);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), chunk);
      const unsigned special = special_mask(chunk);
      if (special == 0) {
        at += 16;
        pos += 16;
        continue;
      }
      plain = static_cast<std::size_t>(std::countr_zero(special));
    } else
#endif
    {
      plain = detail::plain_run<false>(bytes, pos, size) - pos;
      detail::copy_bytes(at, text.data() + pos, plain);
    }
    at += plain;
    pos += plain;
    if (pos == size) break;
    const unsigned char byte = bytes[pos++];
    const char escape = escape_table[byte];
    at[0] = '\\';
    at[1] = escape;
    if (escape == 'u') {
      at[2] = '0';
      at[3] = '0';
      at[4] = hex_digits[byte >> 4];
      at[5] = hex_digits[byte & 0xf];
      at += 6;
    } else {
      at += 2;
    }
  }
  *at++ = '"';
  return at;
}

void append_quoted(std::string& out, std::string_view text) {
  const std::size_t size = out.size();
  const std::size_t quoted = quoted_size(text);
  out.resize_and_overwrite(size + quoted, [&](char* data, std::size_t) {
    return static_cast<std::size_t>(write_quoted(data + size, text) - data);
  });
}

std::string quoted_between(std::string_view before, std::string_view text, std::string_view after) {
  std::string out;
  const std::size_t quoted = quoted_size(text);
  out.resize_and_overwrite(before.size() + quoted + after.size(), [&](char* data, std::size_t) {
    char* at = data;
    std::memcpy(at, before.data(), before.size());
    at = write_quoted(at + before.size(), text);
    std::memcpy(at, after.data(), after.size());
    return static_cast<std::size_t>(at + after.size() - data);
  });
  return out;
}

void format_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  if (d == 0) {
    out.append(std::signbit(d) ? "-0.0" : "0.0");
    return;
  }
  // Shortest round-trip digits in scientific form, "-d.ddde+XX"; the layout is ours.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  const char* p = buffer;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[20];
  std::size_t count = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  ++p;  // 'e'
  const bool negative_exponent = *p == '-';
  ++p;  // sign
  int exponent = 0;
  std::from_chars(p, end, exponent);
  if (negative_exponent) exponent = -exponent;

  if (exponent >= -5 && exponent < 16) {
    if (exponent < 0) {
      out.append("0.");
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, count);
    } else {
      const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
      if (count <= integer_digits) {
        out.append(digits, count);
        out.append(integer_digits - count, '0');
        out.append(".0");
      } else {
        out.append(digits, integer_digits);
        out.push_back('.');
        out.append(digits + integer_digits, count - integer_digits);
      }
    }
    return;
  }
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits + 1, count - 1);
  }
  out.append(negative_exponent ? "e-" : "e+");
  append_integer(out, negative_exponent ? -exponent : exponent);
}

Writer::Writer(std::string& out, Style style) : out_(out), style_(style) {}

namespace {

using detail::is_plain;

// Copies `text` to `at`; returns the end.
char* copy(char* at, std::string_view text) {
  detail::copy_bytes(at, text.data(), text.size());
  return at + text.size();
}

// Indentation is stored sixteen spaces at a time, so a token leaves this much room beyond its
// longest form.
constexpr std::size_t indent_slack = 16;
constexpr char sixteen_spaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

}  // namespace

// Each token is written in one step: room for its longest form is made at the end of the buffer
// (which grows geometrically), the bytes are stored straight into it, and the length is set to
// what was written.
template <class Fill>
void Writer::put(std::size_t most, Fill fill) {
  const std::size_t size = out_.size();
  out_.resize_and_overwrite(size + most, [&](char* data, std::size_t) {
    return static_cast<std::size_t>(fill(data + size) - data);
  });
}

std::size_t Writer::separation_room() const {
  return 2 + 2 * depth_ + indent_slack;
}

char* Writer::line_break(char* at) const {
  *at++ = '\n';
  const std::size_t spaces = 2 * depth_;
  for (std::size_t i = 0; i < spaces; i += sizeof sixteen_spaces)
    std::memcpy(at + i, sixteen_spaces, sizeof sixteen_spaces);
  return at + spaces;
}

// Separates an element (or a member, from `key`) from the one before it; a value right after
// its key needs nothing.
char* Writer::separate(char* at) {
  if (after_key_) {
    after_key_ = false;
    return at;
  }
  if (depth_ == 0) return at;
  if (has_items_) *at++ = ',';
  has_items_ = true;
  return style_ == Style::pretty ? line_break(at) : at;
}

void Writer::separate() {
  put(separation_room(), [&](char* at) { return separate(at); });
}

void Writer::open(char bracket) {
  put(separation_room() + 1, [&](char* at) {
    at = separate(at);
    *at++ = bracket;
    return at;
  });
  ++depth_;
  has_items_ = false;
}

void Writer::close(char bracket) {
  --depth_;
  put(separation_room() + 1, [&](char* at) {
    if (has_items_ && style_ == Style::pretty) at = line_break(at);
    *at++ = bracket;
    return at;
  });
  // The closed container is an item of the one around it.
  has_items_ = true;
}

void Writer::begin_object() {
  open('{');
}
void Writer::end_object() {
  close('}');
}
void Writer::begin_array() {
  open('[');
}
void Writer::end_array() {
  close(']');
}

void Writer::key(std::string_view name) {
  if (is_plain(name)) {
    plain_key(name);
    return;
  }
  separate();
  append_quoted(out_, name);
  out_.append(": ", style_ == Style::pretty ? 2 : 1);
  after_key_ = true;
}

void Writer::plain_key(std::string_view name) {
  const bool pretty = style_ == Style::pretty;
  put(separation_room() + name.size() + 4, [&](char* at) {
    at = separate(at);
    *at++ = '"';
    at = copy(at, name);
    *at++ = '"';
    *at++ = ':';
    if (pretty) *at++ = ' ';
    return at;
  });
  after_key_ = true;
}

void Writer::null() {
  put(separation_room() + 4, [&](char* at) { return copy(separate(at), "null"); });
}

void Writer::boolean(bool b) {
  put(separation_room() + 5,
      [&](char* at) { return copy(separate(at), b ? std::string_view("true") : "false"); });
}

void Writer::integer(std::int64_t n) {
  put(separation_room() + 20,
      [&](char* at) { return std::to_chars(separate(at), at + separation_room() + 20, n).ptr; });
}

void Writer::unsigned_integer(std::uint64_t n) {
  put(separation_room() + 20,
      [&](char* at) { return std::to_chars(separate(at), at + separation_room() + 20, n).ptr; });
}

void Writer::number(double d) {
  separate();
  format_double(out_, d);
}

void Writer::string(std::string_view text) {
  if (is_plain(text)) {
    put(separation_room() + text.size() + 2, [&](char* at) {
      at = separate(at);
      *at++ = '"';
      at = copy(at, text);
      *at++ = '"';
      return at;
    });
  } else {
    separate();
    append_quoted(out_, text);
  }
}

void Writer::raw(std::string_view json) {
  put(separation_room() + json.size(), [&](char* at) { return copy(separate(at), json); });
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null:
      null();
      return;
    case Value::Kind::boolean:
      boolean(*v.as_bool());
      return;
    case Value::Kind::u64:
      unsigned_integer(*v.as_u64());
      return;
    case Value::Kind::i64:
      integer(*v.as_i64());
      return;
    case Value::Kind::f64:
      number(*v.as_f64());
      return;
    case Value::Kind::string:
      string(*v.as_string());
      return;
    case Value::Kind::array:
      begin_array();
      for (const Value& element : *v.as_array())
        value(element);
      end_array();
      return;
    case Value::Kind::object:
      begin_object();
      for (const Member& member : *v.as_object()) {
        key(member.key);
        value(member.value);
      }
      end_object();
      return;
  }
}

namespace {

std::string write_whole(const Value& v, Writer::Style style) {
  std::string out;
  out.reserve(128);
  Writer writer(out, style);
  writer.value(v);
  return out;
}

}  // namespace

std::string to_compact(const Value& v) {
  return write_whole(v, Writer::Style::compact);
}

std::string to_pretty(const Value& v) {
  return write_whole(v, Writer::Style::pretty);
}

}  // namespace platform::json
