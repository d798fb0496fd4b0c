// tests/tallis/text_test.cpp - white space, percent-encoding and path segments.
#include "tallis/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

namespace tallis {
namespace {

// Each case pairs an input with its expected trimmed result. Only whole recognised white-space
// characters are stripped from either end, so an invalid or truncated UTF-8 sequence at an edge
// stops the trim and stays in the output.
TEST(TextTrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {" \t\n\v\f\rabc \t\n\v\f\r", "abc"},
      {"  a b  ", "a b"},
      {"\xC2\x85\xC2\xA0"
       "a"
       "\xE1\x9A\x80",
       "a"},  // U+0085 U+00A0 U+1680
      {"\xE2\x80\x80\xE2\x80\x8A"
       "a"
       "\xE2\x80\xA8\xE2\x80\xA9",
       "a"},  // U+2000 U+200A U+2028 U+2029
      {"\xE2\x80\xAF\xE2\x81\x9F"
       "a"
       "\xE3\x80\x80",
       "a"},  // U+202F U+205F U+3000
      {"\xE2\x80\x8B"
       "a"
       "\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a"
       "\xE2\x80\x8B"},  // U+200B is no white space
      {"\xEF\xBB\xBF"
       "a",
       "\xEF\xBB\xBF"
       "a"},  // nor is U+FEFF
      {"\x1C"
       "a"
       "\x1F",
       "\x1C"
       "a"
       "\x1F"},  // nor are U+001C-U+001F
      {" \xC3\xA9 ", "\xC3\xA9"},
      {" \x80 ", "\x80"},  // invalid bytes stay
      {" \xC2", "\xC2"},
      {"\xA0 a", "\xA0 a"},  // a lone continuation byte
      {"a\xE2\x80", "a\xE2\x80"},
  };
  for (const auto& c : cases) {
    // Converting to std::string makes gtest print non-printable and non-ASCII bytes escaped when a
    // case fails.
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(trim_white_space(c.in), c.out);
  }
}

// A string is blank when it is empty or made only of white space; one invalid byte or a zero-width
// space makes it non-blank.
TEST(TextIsBlank, IsTrueOnlyForWhiteSpace) {
  struct {
    std::string_view in;
    bool blank;
  } cases[] = {
      {"", true},     {" ", true},     {"\t\r\n", true},        {"\xE3\x80\x80\xC2\xA0", true},
      {" x ", false}, {"\x80", false}, {"\xE2\x80\x8B", false}, {"0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(is_blank(c.in), c.blank);
  }
}

TEST(TextPathSegment, EncodesAndRefusesEmptyAndDotSegments) {
  struct {
    std::string_view value;
    std::string_view result;
  } cases[] = {
      {"ABC-1", "ABC-1"},
      {"a/b", "a%2Fb"},
      {" ", "%20"},
      {"...", "..."},
      {".a", ".a"},
      {"%2e", "%252e"},
      {".", "error: issue_id must not be \".\" or \"..\""},
      {"..", "error: issue_id must not be \".\" or \"..\""},
      {"", "error: issue_id must not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The second argument names the parameter, and it opens each error message, as the expected
    // strings show.
    const auto segment = path_segment(c.value, "issue_id");
    // A success is compared as its text and a failure as "error: " plus the message, so both
    // outcomes share one expected column.
    EXPECT_EQ(segment ? std::string(segment->view()) : "error: " + to_text(segment.error()),
              c.result);
  }
  EXPECT_EQ(to_text(path_segment("..", "login").error()), "login must not be \".\" or \"..\"");
  // Both the dot refusal and the empty refusal are plain messages rather than another kind of
  // ClientError.
  EXPECT_TRUE(
      std::holds_alternative<ClientError::Message>(path_segment("..", "login").error().kind));
  const auto empty = path_segment("", "login");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(to_text(empty.error()), "login must not be empty");
  EXPECT_TRUE(std::holds_alternative<ClientError::Message>(empty.error().kind));
}

// Only ASCII letters, digits and -._~ pass through unchanged. Every other byte, including NUL and
// bytes above 0x7F, becomes a percent sign and two uppercase hex digits.
TEST(PercentEncode, KeepsUnreservedBytesAndEncodesTheRest) {
  struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"ABC-1", "ABC-1"},
      {"azAZ09-._~", "azAZ09-._~"},
      {"", ""},
      {"a+b", "a%2Bb"},
      {"a b", "a%20b"},
      {"\xC3\xBC", "%C3%BC"},
      {"\xC3\xA9", "%C3%A9"},
      {"project: {PROJ} #Unresolved", "project%3A%20%7BPROJ%7D%20%23Unresolved"},
      {"a/b?c=d&e#f%", "a%2Fb%3Fc%3Dd%26e%23f%25"},
      {"Bug,Task", "Bug%2CTask"},
      {std::string_view("\0\x7F\xFF", 3), "%00%7F%FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_encode(c.in).view(), c.out);
  }
}

TEST(PercentEncode, HandsBackTheInputWithoutCopyingWhenNothingNeedsEncoding) {
  const std::string id = "ABC-1";
  const Encoded same = percent_encode(id);
  EXPECT_TRUE(same.is_unchanged());
  // Equal data pointers show the view refers to the caller's string, so this Encoded must not
  // outlive id.
  EXPECT_EQ(same.view().data(), id.data());
  const Encoded changed = percent_encode("A B");
  EXPECT_FALSE(changed.is_unchanged());
  // An Encoded can be appended to a std::string with operator+.
  EXPECT_EQ("/api/issues/" + changed, "/api/issues/A%20B");
  const Encoded copy = changed;
  EXPECT_EQ(copy.view(), "A%20B");
  // A copy of an Encoded that owns its text gets its own buffer, unlike the unchanged case, which
  // borrows the input.
  EXPECT_NE(copy.view().data(), changed.view().data());
}

}  // namespace
}  // namespace tallis
