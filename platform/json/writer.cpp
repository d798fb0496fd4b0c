#include "platform/json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>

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

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    const char escape = escape_table[byte];
    if (escape == 0) continue;
    out.append(run, p);
    if (escape == 'u') {
      const char sequence[] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0xf]};
      out.append(sequence, sizeof sequence);
    } else {
      const char sequence[] = {'\\', escape};
      out.append(sequence, sizeof sequence);
    }
    run = p + 1;
  }
  out.append(run, end);
  out.push_back('"');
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

void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(has_items_.size() * 2, ' ');
}

// Separates an element (or a member, from `key`) from the one before it; a value right after
// its key needs nothing.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  if (style_ == Style::pretty) newline_indent();
}

void Writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  has_items_.push_back(false);
}

void Writer::close(char bracket) {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (had_items && style_ == Style::pretty) newline_indent();
  out_.push_back(bracket);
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
  before_value();
  append_quoted(out_, name);
  if (style_ == Style::pretty) {
    out_.append(": ");
  } else {
    out_.push_back(':');
  }
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void Writer::integer(std::int64_t n) {
  before_value();
  append_integer(out_, n);
}

void Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  append_integer(out_, n);
}

void Writer::number(double d) {
  before_value();
  format_double(out_, d);
}

void Writer::string(std::string_view text) {
  before_value();
  append_quoted(out_, text);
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
