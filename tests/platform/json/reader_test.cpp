/*
 * Checks parse, which turns JSON text into a Value or into a ReadError carrying a message, a line
 * and a column. Failure tables pin the exact message and position for each bad input. Further
 * tests cover the nesting limit, how numbers are sorted into unsigned, signed and floating kinds,
 * how escapes decode to UTF-8, and how repeated keys merge. Positions count bytes from 1 on each
 * line, and an error found at the end of the text points at its last byte, so empty text gives
 * column 0.
 */
#include "platform/json/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "platform/json/writer.hpp"

namespace platform::json {

// Google Test finds these overloads by argument-dependent lookup in the types' namespace, so
// failures print as compact JSON and error text instead of raw bytes.
void PrintTo(const Value& v, std::ostream* os) {
  *os << to_compact(v);
}
void PrintTo(const ReadError& e, std::ostream* os) {
  *os << to_text(e);
}

namespace {

// A line of 0 means no position, and to_text then leaves off the location suffix.
TEST(ReadErrorText, WithAndWithoutPosition) {
  EXPECT_EQ(to_text({"expected value", 1, 1}), "expected value at line 1 column 1");
  EXPECT_EQ(to_text({"missing field `id`", 0, 0}), "missing field `id`");
}

// A word is rejected at its first wrong letter (trUe at column 3), a leading zero at the digit
// after it, an out-of-range number at its last digit, and a trailing comma at the closing bracket.
// A form feed is not white space. Invalid UTF-8 is reported at the string's closing quote, as the
// columns show, but a control byte met first is reported at its own column.
TEST(Parse, ReportsEachSyntaxFailureAtItsPosition) {
  struct Case {
    std::string in;
    ReadError error;
  } cases[] = {
      {"", {"EOF while parsing a value", 1, 0}},
      {" \t\r\n ", {"EOF while parsing a value", 2, 1}},
      {"<html><body>", {"expected value", 1, 1}},
      {"\f1", {"expected value", 1, 1}},
      {"nul", {"EOF while parsing a value", 1, 3}},
      {"nulx", {"expected ident", 1, 4}},
      {"trUe", {"expected ident", 1, 3}},
      {"falsy", {"expected ident", 1, 5}},
      {"-", {"EOF while parsing a value", 1, 1}},
      {"-x", {"invalid number", 1, 2}},
      {"012", {"invalid number", 1, 2}},
      {"-01", {"invalid number", 1, 3}},
      {"1.", {"EOF while parsing a value", 1, 2}},
      {"1.e5", {"invalid number", 1, 3}},
      {"1e", {"EOF while parsing a value", 1, 2}},
      {"1e+", {"EOF while parsing a value", 1, 3}},
      {"1e+x", {"invalid number", 1, 4}},
      {"1e400", {"number out of range", 1, 5}},
      {"[-1.5e999]", {"number out of range", 1, 9}},
      {"\"abc", {"EOF while parsing a string", 1, 4}},
      {"\"a\x01z\"", {"control character (\\u0000-\\u001F) found while parsing a string", 1, 3}},
      {"\"a\\", {"EOF while parsing a string", 1, 3}},
      {"\"\\x\"", {"invalid escape", 1, 3}},
      {"\"\\u12\"", {"EOF while parsing a string", 1, 6}},
      // A bad hexadecimal digit is the byte at which the escape fails; fewer than four bytes
      // left is the end of the text.
      {"\"\\uG234\"", {"invalid escape", 1, 4}},
      {"\"\\u12G4\"", {"invalid escape", 1, 6}},
      {"\"\\u123G\"", {"invalid escape", 1, 7}},
      {"{\"id\":\"\\u12G4\"}", {"invalid escape", 1, 12}},
      {"[\n\"\\u12\"}\"]", {"invalid escape", 2, 6}},
      {"\"\\uD800\\u12G4\"", {"invalid escape", 1, 12}},
      {"\"\\u1G", {"EOF while parsing a string", 1, 5}},
      {"\"\\uDC00\"", {"lone leading surrogate in hex escape", 1, 7}},
      {"\"\\uD800x\"", {"unexpected end of hex escape", 1, 8}},
      {"\"\\uD800\\x\"", {"unexpected end of hex escape", 1, 9}},
      {"\"\\uD800", {"EOF while parsing a string", 1, 7}},
      {"\"\\uD800\\", {"EOF while parsing a string", 1, 8}},
      {"\"\\uD800\\u0041\"", {"lone leading surrogate in hex escape", 1, 13}},
      {"\"\xC3\x28\"", {"invalid unicode code point", 1, 4}},
      {"\"\xC0\xAF\"", {"invalid unicode code point", 1, 4}},
      {"\"\xED\xA0\x80\"", {"invalid unicode code point", 1, 5}},
      {"\"\xF4\x90\x80\x80\"", {"invalid unicode code point", 1, 6}},
      {"\"\xE2\x82\"", {"invalid unicode code point", 1, 4}},
      {"\"0123456789abcdefghij\x1f\"",
       {"control character (\\u0000-\\u001F) found while parsing a string", 1, 22}},
      {"\"0123456789abcdefghijklmnopqrstuvwxyz", {"EOF while parsing a string", 1, 37}},
      {"\"0123456789abcdefghij\xFF"
       "0123456789\"",
       {"invalid unicode code point", 1, 33}},
      {"\"\xE2\x82\x01\"",
       {"control character (\\u0000-\\u001F) found while parsing a string", 1, 4}},
      {"[1,]", {"trailing comma", 1, 4}},
      {"[\n1,\n]", {"trailing comma", 3, 1}},
      {"[,1]", {"expected value", 1, 2}},
      {"[1 2]", {"expected `,` or `]`", 1, 4}},
      {"[1", {"EOF while parsing a list", 1, 2}},
      {"[", {"EOF while parsing a list", 1, 1}},
      {"[1,", {"EOF while parsing a value", 1, 3}},
      {"{", {"EOF while parsing an object", 1, 1}},
      {"{,}", {"key must be a string", 1, 2}},
      {"{1:2}", {"key must be a string", 1, 2}},
      {"{\"a\"", {"EOF while parsing an object", 1, 4}},
      {"{\"a\" 1}", {"expected `:`", 1, 6}},
      {"{\"a\":", {"EOF while parsing a value", 1, 5}},
      {"{\"a\":1 \"b\":2}", {"expected `,` or `}`", 1, 8}},
      {"{\"a\":1,}", {"trailing comma", 1, 8}},
      {"{\"a\":1,", {"EOF while parsing a value", 1, 7}},
      {"{\"a\":1", {"EOF while parsing an object", 1, 6}},
      {"[] x", {"trailing characters", 1, 4}},
      {"{}\n\n}", {"trailing characters", 3, 1}},
      {"1 2", {"trailing characters", 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const auto result = parse(c.in);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(Parse, AcceptsWhiteSpaceAroundTheValue) {
  // Space, tab, carriage return and line feed are accepted before the value, after it and between
  // tokens.
  const auto value = parse(" \t\r\n[ 1 , {\"a\" : null} ]\r\n");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, Value(Array{1, Value(Object{{"a", nullptr}})}));
}

// The 128th opening bracket is the one refused, at column 128. For objects each level adds the 5
// bytes of {"a":, so the 128th brace sits at 127 * 5 + 1 = 636.
TEST(Parse, NestsUpTo127Levels) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).has_value());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  const auto result = parse(deep);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (ReadError{"recursion limit exceeded", 1, 128}));
  std::string objects;
  for (int i = 0; i < 128; ++i)
    objects += "{\"a\":";
  EXPECT_EQ(parse(objects).error(), (ReadError{"recursion limit exceeded", 1, 127 * 5 + 1}));
}

// Integers that fit become u64 when not negative and i64 when negative. Larger ones, -0, and
// numbers with a fraction or exponent become f64. Values too small for a double become a signed
// zero instead of an error. A huge mantissa with a very negative exponent still parses, while
// 0.00001e400 is out of range at its last byte, column 11.
TEST(Parse, ClassifiesNumbers) {
  struct Case {
    std::string in;
    Value::Kind kind;
    double f64;  // for doubles
  } cases[] = {
      {"0", Value::Kind::u64, 0},
      {"18446744073709551615", Value::Kind::u64, 0},
      {"18446744073709551616", Value::Kind::f64, 18446744073709551616.0},
      {"-1", Value::Kind::i64, 0},
      {"-9223372036854775808", Value::Kind::i64, 0},
      {"-9223372036854775809", Value::Kind::f64, -9223372036854775808.0},
      {"-0", Value::Kind::f64, -0.0},
      {"1.50", Value::Kind::f64, 1.5},
      {"1E2", Value::Kind::f64, 100.0},
      {"0.1", Value::Kind::f64, 0.1},
      {"2.5e-7", Value::Kind::f64, 2.5e-7},
      {"1.7976931348623157e308", Value::Kind::f64, 1.7976931348623157e308},
      {"1e-400", Value::Kind::f64, 0.0},
      {"-1e-400", Value::Kind::f64, -0.0},
      {"0.000001e-320", Value::Kind::f64, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const auto value = parse(c.in);
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->kind(), c.kind);
    if (c.kind == Value::Kind::f64) {
      EXPECT_EQ(*value->as_f64(), c.f64);
      // Checked separately because -0.0 equals 0.0 under ==.
      EXPECT_EQ(std::signbit(*value->as_f64()), std::signbit(c.f64));
    }
  }
  EXPECT_EQ(*parse("18446744073709551615")->as_u64(), 18446744073709551615u);
  EXPECT_EQ(*parse("-9223372036854775808")->as_i64(), INT64_MIN);
  EXPECT_EQ(parse("1000000000000000000000e-400000")->kind(), Value::Kind::f64);
  EXPECT_EQ(parse("0.00001e400").error(), (ReadError{"number out of range", 1, 11}));
}

TEST(Parse, UnescapesStrings) {
  struct Case {
    std::string in;
    std::string text;
  } cases[] = {
      {R"("")", ""},
      {R"("plain é")", "plain \xC3\xA9"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("x\ud83d\ude00y")", "x\xF0\x9F\x98\x80y"},
      {"\"\xF0\x9F\x98\x80\xEF\xBB\xBF\"", "\xF0\x9F\x98\x80\xEF\xBB\xBF"},
      {R"("0123456789abcdef\"0123456789\u00e90123456789é0123456789abcdefghij")",
       "0123456789abcdef\"0123456789\xC3\xA9"
       "0123456789\xC3\xA9"
       "0123456789abcdefghij"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const auto value = parse(c.in);
    ASSERT_TRUE(value.has_value());
    ASSERT_NE(value->as_string(), nullptr);
    EXPECT_EQ(*value->as_string(), c.text);
  }
}

TEST(Parse, RepeatedKeysKeepTheirFirstPlaceAndLastValue) {
  EXPECT_EQ(*parse(R"({"a":1,"b":2,"a":{"c":3}})"),
            Value(Object{{"a", Value(Object{{"c", 3}})}, {"b", 2}}));
  // Large objects look keys up by an index; the rule is the same.
  std::string body = "{";
  Object expected;
  // Writes k0 to k39, and the loop below repeats k0 to k19 with 100 + i. The expected object
  // therefore keeps the first 40 keys in order, the first 20 carrying their later values, followed
  // by last.
  for (int i = 0; i < 40; ++i) {
    body += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    expected.push_back({"k" + std::to_string(i), i < 20 ? 100 + i : i});
  }
  for (int i = 0; i < 20; ++i)
    body += "\"k" + std::to_string(i) + "\":" + std::to_string(100 + i) + ",";
  body += "\"last\":true}";
  expected.push_back({"last", true});
  EXPECT_EQ(*parse(body), Value(std::move(expected)));
}

}  // namespace
}  // namespace platform::json
