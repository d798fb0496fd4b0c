/*
 * Checks the JSON writer's output byte for byte: which bytes append_quoted escapes, that
 * needs_no_escape works at compile time, how format_double picks digits and layout, and how whole
 * Value trees and token-by-token Writer calls render in compact and pretty style. Every Writer
 * writes into a string the caller owns, and the tests often start that string with a prefix so the
 * expected text proves the writer appends rather than overwrites. The expected pretty text fixes
 * the layout rules: two spaces per nesting level, ": " after keys, commas between siblings, and
 * empty containers kept on one line as {} or [].
 */
#include "platform/json/writer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace platform::json {
namespace {

TEST(AppendQuoted, EscapesOnlyWhatJsonRequires) {
  using namespace std::string_view_literals;
  struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir\)", R"("C:\\dir\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x00\x01\x1f"sv, R"("\u0000\u0001\u001f")"},
      {"a\x0b"
       "b\x1b"
       "c",
       R"("a\u000bb\u001bc")"},
      {"\x7f", "\"\x7f\""},
      {"a/b</script>", R"("a/b</script>")"},
      {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xff\xfe", "\"\xff\xfe\""},
      {"\"\\\n", R"("\"\\\n")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // The prefix must survive, so append_quoted has to append after existing content.
    std::string out = "prefix:";
    append_quoted(out, c.in);
    EXPECT_EQ(out, "prefix:" + std::string(c.out));
  }
}

// static_assert only compiles if needs_no_escape can run in a constant expression; the last check
// runs at run time and shows bytes of 0x7f and above need no escape.
TEST(NeedsNoEscape, ActsInConstantExpressions) {
  static_assert(needs_no_escape("idReadable"));
  static_assert(needs_no_escape(""));
  static_assert(!needs_no_escape("a\"b"));
  static_assert(!needs_no_escape("a\\b"));
  static_assert(!needs_no_escape("a\nb"));
  static_assert(!needs_no_escape("\x1f"));
  EXPECT_TRUE(needs_no_escape("gr\xc3\xbc\x7f"));
}

// plain_key skips the escape scan, so for names that need no escape it must produce exactly what
// key produces, in both styles.
TEST(Writer, PlainKeysComeOutAsKeysDo) {
  for (const auto style : {Writer::Style::compact, Writer::Style::pretty}) {
    SCOPED_TRACE(static_cast<int>(style));
    std::string plain;
    std::string scanned;
    Writer by_plain_key(plain, style);
    Writer by_key(scanned, style);
    by_plain_key.begin_object();
    by_key.begin_object();
    for (const std::string_view name : {"id", "summary", "customFields"}) {
      by_plain_key.plain_key(name);
      by_key.key(name);
      by_plain_key.integer(1);
      by_key.integer(1);
    }
    by_plain_key.end_object();
    by_key.end_object();
    EXPECT_EQ(plain, scanned);
  }
  // The single pretty case pins the separator: a key is followed by ": " and the value stays on
  // the key's line.
  std::string out;
  Writer pretty(out, Writer::Style::pretty);
  pretty.begin_object();
  pretty.plain_key("id");
  pretty.string("A-1");
  pretty.end_object();
  EXPECT_EQ(out, "{\n  \"id\": \"A-1\"\n}");
}

// Magnitudes from 1e-5 up to just below 1e16 come out as fixed notation with at least one
// fractional digit ("100.0"); outside that range they use an exponent with an explicit "+" and no
// ".0" ("1e+16", "2.5e-7"). Zero keeps its sign, and infinities and NaN become null, since JSON
// has no literal for them.
TEST(FormatDouble, ShortestDigitsInEitherLayout) {
  struct {
    double in;
    std::string_view out;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1e-5, "0.00001"},
      {-1e-5, "-0.00001"},
      {1.25e-5, "0.0000125"},
      {0.000009999, "9.999e-6"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {-1e16, "-1e+16"},
      {1.5e16, "1.5e+16"},
      {2.5e-7, "2.5e-7"},
      {-1.5e300, "-1.5e+300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::string out = "x";
    format_double(out, c.in);
    EXPECT_EQ(out, "x" + std::string(c.out));
  }
}

// The samples sit near the layout boundaries and at the extremes, such as one ulp above 1e-5, just
// below 1e16 and the smallest denormal, so the shortest digits must still parse back to the
// identical double.
TEST(FormatDouble, ReadsBackAsTheSameDouble) {
  const double samples[] = {1.0 / 3,
                            2.0 / 3,
                            1e-5 * 1.0000000000000002,
                            9.999999999999999e15,
                            123456789012345680.0,
                            4.9406564584124654e-324,
                            0.1 + 0.2,
                            -7.2057594037927936e16,
                            1e22,
                            1e-7};
  for (const double d : samples) {
    std::string out;
    format_double(out, d);
    SCOPED_TRACE(out);
    double back = 0;
    // end must equal the buffer end, so from_chars has to consume the whole output with nothing
    // left over.
    const auto [end, ec] = std::from_chars(out.data(), out.data() + out.size(), back);
    EXPECT_EQ(ec, std::errc{});
    EXPECT_EQ(end, out.data() + out.size());
    EXPECT_EQ(back, d);
  }
}

// The cases show int64 min and uint64 max printed exactly, object keys kept in insertion order
// ("$type" stays after "name"), a double with an integral value printed as "100.0", and key
// strings escaped like values.
TEST(WriteValue, CompactAndPretty) {
  struct {
    Value in;
    std::string_view compact;
    std::string_view pretty;
  } cases[] = {
      {Value{}, "null", "null"},
      {Value{true}, "true", "true"},
      {Value{false}, "false", "false"},
      {Value{std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808",
       "-9223372036854775808"},
      {Value{std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615",
       "18446744073709551615"},
      {Value{0}, "0", "0"},
      {Value{12}, "12", "12"},
      {Value{1.5}, "1.5", "1.5"},
      {Value{"a\nb"}, R"("a\nb")", R"("a\nb")"},
      {Value{Object{}}, "{}", "{}"},
      {Value{Array{}}, "[]", "[]"},
      {Value{Object{{"ok", true}}}, R"({"ok":true})", "{\n  \"ok\": true\n}"},
      {Value{Array{1, 2}}, "[1,2]", "[\n  1,\n  2\n]"},
      {Value{Object{{"name", "x"}, {"$type", "T"}, {"n", 100.0}}},
       R"({"name":"x","$type":"T","n":100.0})",
       "{\n  \"name\": \"x\",\n  \"$type\": \"T\",\n  \"n\": 100.0\n}"},
      {Value{Object{{"a", Object{}}, {"b", Array{}}, {"c", nullptr}}},
       R"({"a":{},"b":[],"c":null})", "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": null\n}"},
      {Value{Array{Array{}, Object{}, Array{Array{}}}}, "[[],{},[[]]]",
       "[\n  [],\n  {},\n  [\n    []\n  ]\n]"},
      {Value{Object{{"issue", Object{{"idReadable", "A-1"},
                                     {"customFields",
                                      Array{Object{{"name", "State"}, {"value", nullptr}}}}}},
                    {"warnings", Array{"w\"1"}}}},
       R"({"issue":{"idReadable":"A-1","customFields":[{"name":"State","value":null}]},"warnings":["w\"1"]})",
       "{\n"
       "  \"issue\": {\n"
       "    \"idReadable\": \"A-1\",\n"
       "    \"customFields\": [\n"
       "      {\n"
       "        \"name\": \"State\",\n"
       "        \"value\": null\n"
       "      }\n"
       "    ]\n"
       "  },\n"
       "  \"warnings\": [\n"
       "    \"w\\\"1\"\n"
       "  ]\n"
       "}"},
      {Value{Object{{"k\"ey\n", -1}}}, R"({"k\"ey\n":-1})", "{\n  \"k\\\"ey\\n\": -1\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compact);
    EXPECT_EQ(to_compact(c.in), c.compact);
    EXPECT_EQ(to_pretty(c.in), c.pretty);
  }
}

// One token sequence serves both styles through std::function. It mixes every token kind,
// including value(), which must indent an embedded Value to the current depth, and an empty nested
// object that must stay "{}".
TEST(Writer, TokensAppendToTheCallersBuffer) {
  const std::function<void(Writer&)> tokens = [](Writer& w) {
    w.begin_object();
    w.key("jsonrpc");
    w.string("2.0");
    w.key("id");
    w.integer(-7);
    w.key("result");
    w.begin_object();
    w.key("content");
    w.begin_array();
    w.begin_object();
    w.key("type");
    w.string("text");
    w.key("size");
    w.unsigned_integer(18446744073709551615u);
    w.end_object();
    w.null();
    w.boolean(false);
    w.number(2.5e-7);
    w.value(Value{Object{{"kept", Array{1, "x"}}}});
    w.end_array();
    w.key("empty");
    w.begin_object();
    w.end_object();
    w.end_object();
    w.end_object();
  };
  struct {
    Writer::Style style;
    std::string_view out;
  } cases[] = {
      {Writer::Style::compact,
       R"(>{"jsonrpc":"2.0","id":-7,"result":{"content":[{"type":"text","size":18446744073709551615},null,false,2.5e-7,{"kept":[1,"x"]}],"empty":{}}})"},
      {Writer::Style::pretty,
       ">{\n"
       "  \"jsonrpc\": \"2.0\",\n"
       "  \"id\": -7,\n"
       "  \"result\": {\n"
       "    \"content\": [\n"
       "      {\n"
       "        \"type\": \"text\",\n"
       "        \"size\": 18446744073709551615\n"
       "      },\n"
       "      null,\n"
       "      false,\n"
       "      2.5e-7,\n"
       "      {\n"
       "        \"kept\": [\n"
       "          1,\n"
       "          \"x\"\n"
       "        ]\n"
       "      }\n"
       "    ],\n"
       "    \"empty\": {}\n"
       "  }\n"
       "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::string out = ">";
    Writer writer(out, c.style);
    tokens(writer);
    EXPECT_EQ(out, c.out);
  }
}

// raw text is copied exactly, including its own inner space, and is never reindented, yet the
// writer still places commas, newlines and indentation around it as for any other value.
TEST(Writer, WritesRawTextAsItIsWhereAValueGoes) {
  struct {
    Writer::Style style;
    std::string_view out;
  } cases[] = {
      {Writer::Style::compact, R"({"schema":{"a": [1]},"list":[{},"x"]})"},
      {Writer::Style::pretty,
       "{\n  \"schema\": {\"a\": [1]},\n  \"list\": [\n    {},\n    \"x\"\n  ]\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::string out;
    Writer w(out, c.style);
    w.begin_object();
    w.key("schema");
    w.raw(R"({"a": [1]})");
    w.key("list");
    w.begin_array();
    w.raw("{}");
    w.string("x");
    w.end_array();
    w.end_object();
    EXPECT_EQ(out, c.out);
  }
}

// Each temporary Writer emits one top-level scalar after the existing text; a pretty scalar adds
// no newline or indentation.
TEST(Writer, WritesTopLevelScalarsAndSequentialWriters) {
  std::string out;
  Writer(out).string("a");
  out.push_back('\n');
  Writer(out, Writer::Style::pretty).integer(3);
  EXPECT_EQ(out, "\"a\"\n3");
}

}  // namespace
}  // namespace platform::json
