#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace platform::text {
namespace {

// One step as "U+20AC(3)": the code point and the units it took, after a "!" when not valid.
std::string step_text(const Decoded& c) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%sU+%04X(%zu)", c.valid ? "" : "!",
                static_cast<unsigned>(c.code_point), c.size);
  return buffer;
}

// Every step that a decoder takes from the start of `text` to its end, one space between them.
template <class Text, class Decode>
std::string steps(Text text, Decode decode) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded c = decode(text, at);
    if (!out.empty()) out += ' ';
    out += step_text(c);
    at += c.size;
  }
  return out;
}

TEST(Utf8Decode, ReadsEachCharacterOrMaximalSubpart) {
  struct {
    std::string_view bytes;
    std::string_view steps;
  } cases[] = {
      {"", ""},
      {"ok", "U+006F(1) U+006B(1)"},
      {std::string_view("\0\x7F", 2), "U+0000(1) U+007F(1)"},
      {"\xC2\x80", "U+0080(2)"},
      {"\xDF\xBF", "U+07FF(2)"},
      {"\xE0\xA0\x80", "U+0800(3)"},
      {"\xED\x9F\xBF", "U+D7FF(3)"},
      {"\xEE\x80\x80", "U+E000(3)"},
      {"\xEF\xBF\xBF", "U+FFFF(3)"},
      {"\xF0\x90\x80\x80", "U+10000(4)"},
      {"\xF4\x8F\xBF\xBF", "U+10FFFF(4)"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80",
       "U+0063(1) U+0061(1) U+0066(1) U+00E9(2) U+0020(1) U+1F600(4)"},
      // Overlong forms: the lead byte begins no sequence that its next byte continues.
      {"\xC0\x80", "!U+FFFD(1) !U+FFFD(1)"},
      {"\xC1\xBF", "!U+FFFD(1) !U+FFFD(1)"},
      {"\xE0\x80\x80", "!U+FFFD(1) !U+FFFD(1) !U+FFFD(1)"},
      {"\xE0\x9F\xBF", "!U+FFFD(1) !U+FFFD(1) !U+FFFD(1)"},
      {"\xF0\x80\x80\x80", "!U+FFFD(1) !U+FFFD(1) !U+FFFD(1) !U+FFFD(1)"},
      {"\xF0\x8F\xBF\xBF", "!U+FFFD(1) !U+FFFD(1) !U+FFFD(1) !U+FFFD(1)"},
      // Surrogates.
      {"\xED\xA0\x80", "!U+FFFD(1) !U+FFFD(1) !U+FFFD(1)"},
      {"\xED\xBF\xBF", "!U+FFFD(1) !U+FFFD(1) !U+FFFD(1)"},
      // Past U+10FFFF, and bytes that begin nothing at all.
      {"\xF4\x90\x80\x80", "!U+FFFD(1) !U+FFFD(1) !U+FFFD(1) !U+FFFD(1)"},
      {"\xF5\x80\x80\x80", "!U+FFFD(1) !U+FFFD(1) !U+FFFD(1) !U+FFFD(1)"},
      {"\xF8\x88\x80\x80\x80", "!U+FFFD(1) !U+FFFD(1) !U+FFFD(1) !U+FFFD(1) !U+FFFD(1)"},
      {"\xFE\xFF", "!U+FFFD(1) !U+FFFD(1)"},
      // Cut short, at the end or by another byte: one step for what was begun.
      {"\xC3", "!U+FFFD(1)"},
      {"\xE2\x82", "!U+FFFD(2)"},
      {"\xF0\x9F\x98", "!U+FFFD(3)"},
      {"\xE2\x82"
       "A",
       "!U+FFFD(2) U+0041(1)"},
      {"\xF4\x8F\xBF"
       "A",
       "!U+FFFD(3) U+0041(1)"},
      {"\xF0\x9F\xC3\xA9", "!U+FFFD(2) U+00E9(2)"},
      {"\xE2\xE2\x82\xAC", "!U+FFFD(1) U+20AC(3)"},
      // Stray continuation bytes.
      {"\x80", "!U+FFFD(1)"},
      {"\xBF", "!U+FFFD(1)"},
      {"a\x80\x80", "U+0061(1) !U+FFFD(1) !U+FFFD(1)"},
      {"\xC3\xA9\xA9", "U+00E9(2) !U+FFFD(1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(steps(c.bytes, decode_utf8), c.steps);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.steps.find('!') == std::string_view::npos);
  }
}

TEST(Utf8DecodeLast, ReadsTheCharacterThatEndsTheText) {
  struct {
    std::string_view bytes;
    std::string_view last;
  } cases[] = {
      {"a", "U+0061(1)"},
      {"ab\xC3\xA9", "U+00E9(2)"},
      {"\xE3\x80\x80", "U+3000(3)"},
      {"x\xF0\x9F\x98\x80", "U+1F600(4)"},
      {"\xC3", "!U+FFFD(1)"},                  // a lead byte cut short
      {"a\xE3\x80", "!U+FFFD(1)"},             // two of three bytes
      {"\xA9", "!U+FFFD(1)"},                  // a stray continuation byte
      {"\x80\x80\x80\x80", "!U+FFFD(1)"},      // no lead byte among the last four
      {"\xF0\x9F\x98\x80\x80", "!U+FFFD(1)"},  // a well-formed character followed by more
      {"\xED\xA0\x80", "!U+FFFD(1)"},          // a surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(step_text(decode_utf8_last(c.bytes)), c.last);
  }
}

TEST(WhiteSpace, IsTheUnicodePropertyExactly) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const char32_t other[] = {0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,   0x200B,
                            0x2027, 0x202A, 0x205E, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x180E};
  for (const char32_t c : white)
    EXPECT_TRUE(is_white_space(c)) << std::hex << unsigned(c);
  for (const char32_t c : other)
    EXPECT_FALSE(is_white_space(c)) << std::hex << unsigned(c);
}

TEST(Utf8Repair, ReplacesEachMaximalSubpart) {
  struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", ""},
      {"plain \xC3\xBC \xF0\x9F\x98\x80", "plain \xC3\xBC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: two bad bytes
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},                                                     // truncated: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE0\xA0\x80\xEF\xBF\xBF", "\xE0\xA0\x80\xEF\xBF\xBF"},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
      // A real U+FFFD stays; a cut sequence before a whole one gives one replacement.
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"\xF0\x9F\xC3\xA9\xE2", "\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(to_valid_utf8(c.in), c.out);
  }
}

TEST(Utf16Decode, PairsSurrogatesAndKeepsTheUnpairedOnes) {
  struct {
    std::u16string_view units;
    std::string_view steps;
  } cases[] = {
      {u"", ""},
      {u"a\u00e9", "U+0061(1) U+00E9(1)"},
      {u"\uD7FF\uE000\uFFFF", "U+D7FF(1) U+E000(1) U+FFFF(1)"},
      {u"\U00010000\U0001F600\U0010FFFF", "U+10000(2) U+1F600(2) U+10FFFF(2)"},
      {u"\xD800", "!U+D800(1)"},
      {u"\xDC00", "!U+DC00(1)"},
      {u"\xD83D"
       u"a",
       "!U+D83D(1) U+0061(1)"},
      // A pair in the wrong order is two unpaired surrogates; a high one before a pair stays
      // alone.
      {u"\xDFFF\xDBFF", "!U+DFFF(1) !U+DBFF(1)"},
      {u"\xD800\xD83D\xDE00", "!U+D800(1) U+1F600(2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    EXPECT_EQ(steps(c.units, decode_utf16), c.steps);
  }
}

}  // namespace
}  // namespace platform::text
