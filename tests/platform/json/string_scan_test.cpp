// Strings read and written with the special byte at every position of texts of many lengths, so
// that each path of the word-at-a-time scans (whole blocks, overlapping tails, single bytes) meets
// it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace platform::json {
namespace {

constexpr std::size_t longest = 40;

TEST(StringScan, WriterEscapesTheSpecialByteWhereverItStands) {
  struct {
    char byte;
    std::string_view escaped;
  } specials[] = {{'"', R"(\")"},        {'\\', R"(\\)"},     {'\n', R"(\n)"},
                  {'\x01', R"(\u0001)"}, {'\0', R"(\u0000)"}, {'\x1f', R"(\u001f)"}};
  for (const auto& special : specials) {
    for (std::size_t length = 1; length <= longest; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        const std::string before(at, 'a');
        const std::string after(length - at - 1, 'b');
        const std::string text = before + special.byte + after;
        const std::string quoted = '"' + before + std::string(special.escaped) + after + '"';
        SCOPED_TRACE(quoted);
        std::string appended;
        append_quoted(appended, text);
        EXPECT_EQ(appended, quoted);
        EXPECT_EQ(to_compact(Value(Object{{text, text}})), '{' + quoted + ':' + quoted + '}');
        EXPECT_EQ(to_pretty(Value(Array{text})), "[\n  " + quoted + "\n]");
      }
    }
  }
}

TEST(StringScan, WriterEscapesRunsOfSpecialBytesOfEveryLength) {
  // Several escapes in one block, escapes side by side and escapes that straddle blocks.
  struct {
    std::string_view unit;
    std::string_view escaped;
  } units[] = {{"\"", R"(\")"},           {"\x01", R"(\u0001)"},
               {"a\n", R"(a\n)"},         {"\\\"", R"(\\\")"},
               {"ab\x1f", R"(ab\u001f)"}, {"\t\x7f\xc3\xa9", "\\t\x7f\xc3\xa9"}};
  for (const auto& u : units) {
    for (std::size_t count = 0; count <= longest; ++count) {
      std::string text;
      std::string quoted = "\"";
      for (std::size_t i = 0; i < count; ++i) {
        text += u.unit;
        quoted += u.escaped;
      }
      quoted += '"';
      SCOPED_TRACE(quoted);
      std::string appended = "x";
      append_quoted(appended, text);
      EXPECT_EQ(appended, 'x' + quoted);
      EXPECT_EQ(quoted_size(text), quoted.size());
      EXPECT_EQ(quoted_between("<", text, ">"), '<' + quoted + '>');
    }
  }
}

TEST(StringScan, WriterPassesPlainTextsOfEveryLengthUnchanged) {
  for (std::size_t length = 0; length <= longest; ++length) {
    // Non-ASCII bytes and DEL need no escape.
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
      text += i % 3 == 0 ? '\x7f' : i % 3 == 1 ? 'z' : '\xe9';
    SCOPED_TRACE(length);
    EXPECT_EQ(to_compact(Value(Object{{text, text}})), "{\"" + text + "\":\"" + text + "\"}");
  }
}

TEST(StringScan, ReaderFindsTheEndEscapesAndFaultsWhereverTheyStand) {
  for (std::size_t length = 1; length <= longest; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      const std::string before(at, 'a');
      const std::string after(length - at - 1, 'b');
      SCOPED_TRACE(before + '|' + after);
      // Text follows the string, so that whole blocks can be loaded past its end.
      const auto escaped = parse("[\"" + before + "\\n" + after + "\", 1, \"padding padding\"]");
      ASSERT_TRUE(escaped.has_value());
      EXPECT_EQ(*escaped, Value(Array{before + '\n' + after, 1, "padding padding"}));
      const auto accented = parse("\"" + before + "\xc3\xa9" + after + "\"");
      ASSERT_TRUE(accented.has_value());
      EXPECT_EQ(*accented, Value(before + "\xc3\xa9" + after));
      // With more text after the string and with only the closing bracket: the scan's last bytes
      // are taken a word or a byte at a time.
      for (const std::string tail : {"]", R"(,"padding padding"])"}) {
        EXPECT_EQ(parse("[\"" + before + '\x01' + after + '"' + tail).error(),
                  (ReadError{"control character (\\u0000-\\u001F) found while parsing a string", 1,
                             at + 3}));
        const auto quoted = parse("[\"" + before + "\\\"" + after + '"' + tail);
        ASSERT_TRUE(quoted.has_value());
        EXPECT_EQ(quoted->as_array()->front(), Value(before + '"' + after));
      }
      EXPECT_EQ(parse("\"" + before + '\xff' + after + "\" padding padding").error(),
                (ReadError{"invalid unicode code point", 1, length + 2}));
      EXPECT_EQ(parse("\"" + before + after).error(),
                (ReadError{"EOF while parsing a string", 1, length}));
    }
  }
}

}  // namespace
}  // namespace platform::json
