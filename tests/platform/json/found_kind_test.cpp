/*
 * Checks describe_found, which turns a found JSON value into the phrase that mapping errors quote,
 * and the helpers that build those errors. Scalars are shown with their kind and value, strings in
 * an escaped quoted form, and containers by kind alone. The same rules are checked for a full
 * Value and for a Scalar met while scanning text. The message helpers paste their arguments into
 * fixed templates.
 */
#include "platform/json/found_kind.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::json {
namespace {

// Containers are told by kind alone, so a full and an empty array read the same. A floating value
// keeps a point or an exponent even when whole, as 30.0 shows, and keeps the sign of negative
// zero.
TEST(DescribeFound, TellsEachKindOfValue) {
  struct Case {
    Value in;
    std::string text;
  } cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {42, "integer `42`"},
      {std::uint64_t{18446744073709551615u}, "integer `18446744073709551615`"},
      {-5, "integer `-5`"},
      {1.5, "floating point `1.5`"},
      {30.0, "floating point `30.0`"},
      {1e16, "floating point `1e+16`"},
      {2.5e-7, "floating point `2.5e-7`"},
      {0.0, "floating point `0.0`"},
      {-0.0, "floating point `-0.0`"},
      {"abc", "string \"abc\""},
      {"", "string \"\""},
      {Array{1}, "sequence"},
      {Array{}, "sequence"},
      {Object{}, "map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe_found(c.in), c.text);
  }
}

TEST(DescribeFound, EscapesStringsLikeADebugView) {
  struct Case {
    std::string in;
    std::string text;
  } cases[] = {
      {"say \"hi\" \\ now", R"(string "say \"hi\" \\ now")"},
      {std::string("a\0b", 3), R"(string "a\0b")"},
      {"\t\r\n", R"(string "\t\r\n")"},
      {"\x01\x1f\x7f", R"(string "\u{1}\u{1f}\u{7f}")"},
      {"\xC2\x85", R"(string "\u{85}")"},
      {"soft\xC2\xAD"
       "hyphen",
       R"(string "soft\u{ad}hyphen")"},
      {"e\xCC\x81", R"(string "e\u{301}")"},
      {"\xE2\x80\x8B\xE2\x80\xAE\xE2\x81\xA0\xEF\xBB\xBF",
       R"(string "\u{200b}\u{202e}\u{2060}\u{feff}")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 '/'",
       "string \"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 '/'\""},
      {"bad\xFF\xC3", R"(string "bad\u{fffd}\u{fffd}")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe_found(Value(c.in)), c.text);
  }
}

// A Scalar whose kind is array or object stands for an opening bracket or brace seen in text, so
// it is described like a whole container.
TEST(DescribeFound, TellsScalarsMetInText) {
  Scalar opening_bracket;
  opening_bracket.kind = Value::Kind::array;
  Scalar opening_brace;
  opening_brace.kind = Value::Kind::object;
  Scalar negative;
  negative.kind = Value::Kind::i64;
  // Written as a subtraction because 9223372036854775808 does not fit an int64 literal before it
  // is negated.
  negative.i64 = -9223372036854775807 - 1;
  Scalar text;
  text.kind = Value::Kind::string;
  text.text = "a\"b";
  EXPECT_EQ(describe_found(opening_bracket), "sequence");
  EXPECT_EQ(describe_found(opening_brace), "map");
  EXPECT_EQ(describe_found(negative), "integer `-9223372036854775808`");
  EXPECT_EQ(describe_found(text), R"(string "a\"b")");
}

TEST(MappingMessages, FillTheirTemplates) {
  EXPECT_EQ(invalid_type_message("integer `42`", "a string"),
            "invalid type: integer `42`, expected a string");
  EXPECT_EQ(invalid_value_message("integer `4294967296`", "u32"),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(missing_field_message("issue_id"), "missing field `issue_id`");
  EXPECT_EQ(duplicate_field_message("id"), "duplicate field `id`");
  EXPECT_EQ(invalid_length_message(1, "struct Sprint with 6 elements"),
            "invalid length 1, expected struct Sprint with 6 elements");
}

}  // namespace
}  // namespace platform::json
