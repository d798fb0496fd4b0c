/*
 * Checks the log line formatter. append_timestamp renders an optional Timestamp as UTC text with
 * six fractional digits. append_line builds a whole event line from the timestamp, level, the
 * spans the Filter lets through, the target, the message and the fields, in a plain and an
 * escape-coloured form. Each test runs a table of cases through the formatter, appending to a
 * string that is empty or already holds a prefix, and compares the exact bytes. The later tables
 * pin down which bytes each part escapes: messages, display fields and text fields follow
 * different rules.
 */
#include "platform/log/format.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::log {
namespace {

using namespace std::chrono;

// 2026-03-07T09:04:05.123456Z
const Timestamp fixed_time =
    sys_days{year{2026} / 3 / 7} + hours{9} + minutes{4} + seconds{5} + microseconds{123456};

// Midnight of a civil date plus an offset into that day. The year is a signed int so cases can
// reach years before 1 and past 9999; for example at(0, 1, 1) minus one microsecond lands on the
// last microsecond of year -1.
Timestamp at(int y, unsigned m, unsigned d, microseconds of_day = {}) {
  return Timestamp{sys_days{year{y} / month{m} / day{d}}} + of_day;
}

// Years 0 to 9999 are padded to four digits. Later years get a '+' and as many digits as they
// need, and negative years a '-' with at least four digits. A count before the epoch borrows from
// the previous day, so -1µs gives 1969-12-31T23:59:59.999999Z, and nullopt gives a fixed
// placeholder.
TEST(LogTimestamp, WritesUtcWithMicroseconds) {
  struct {
    std::optional<Timestamp> in;
    std::string_view out;
  } cases[] = {
      {fixed_time, "2026-03-07T09:04:05.123456Z"},
      {Timestamp{}, "1970-01-01T00:00:00.000000Z"},
      {Timestamp{microseconds{-1}}, "1969-12-31T23:59:59.999999Z"},
      {at(2024, 2, 29, hours{23} + minutes{59} + seconds{59}), "2024-02-29T23:59:59.000000Z"},
      {at(2000, 3, 1), "2000-03-01T00:00:00.000000Z"},
      {at(1900, 2, 28, microseconds{7}), "1900-02-28T00:00:00.000007Z"},
      {at(9999, 12, 31, hours{23}), "9999-12-31T23:00:00.000000Z"},
      {at(10000, 1, 1), "+10000-01-01T00:00:00.000000Z"},
      {at(32767, 12, 31), "+32767-12-31T00:00:00.000000Z"},
      {at(0, 1, 1), "0000-01-01T00:00:00.000000Z"},
      {at(0, 1, 1) - microseconds{1}, "-0001-12-31T23:59:59.999999Z"},
      {at(-44, 3, 15, hours{12}), "-0044-03-15T12:00:00.000000Z"},
      {at(-12345, 6, 1), "-12345-06-01T00:00:00.000000Z"},
      {std::nullopt, "<unknown time>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // The leading "|" shows that the timestamp is appended after existing content rather than
    // replacing it.
    std::string out = "|";
    append_timestamp(out, c.in);
    EXPECT_EQ(out, "|" + std::string(c.out));
  }
}

// Both ends of a signed 64-bit microsecond count must format without overflow. For INT64_MIN the
// count ends in ...775808 microseconds below a whole second, so flooring to the second below
// leaves a fraction of 1000000 - 775808 = 224192.
TEST(LogTimestamp, HandlesTheWholeRangeOfTheClock) {
  std::string out;
  append_timestamp(out, Timestamp{microseconds{INT64_MAX}});
  EXPECT_EQ(out, "+294247-01-10T04:00:54.775807Z");
  out.clear();
  append_timestamp(out, Timestamp{microseconds{INT64_MIN}});
  EXPECT_EQ(out, "-290308-12-21T19:59:05.224192Z");
}

// Formats one event at fixed_time under the filter parsed from `filter`. The parse result is
// dereferenced without a check, so callers pass only filters that parse. The default "trace" lets
// through spans of every level used here.
std::string line(const Event& event, bool colour, std::string_view filter = "trace") {
  std::string out;
  append_line(out, event, fixed_time, colour, *Filter::parse(filter));
  return out;
}

// Plain layout: timestamp, level right-aligned to five characters (" INFO", "DEBUG"), "target:",
// message, then fields as key=value separated by spaces. Display fields are written as they are,
// text fields are quoted with backslash escapes, and numbers cover the full i64 and u64 ranges. A
// leading "r#" is cut from a field name ("r#" alone leaves an empty name), and "log.target" is
// left out while "log" stays.
TEST(LogLine, PlainAndColoured) {
  const std::vector<Field> startup = {display("instance", "http://x")};
  const std::vector<Field> retry = {display("url", "http://h/api/issues/A-1"),
                                    number("attempt", std::int64_t{2})};
  const std::vector<Field> warn = {text("issue", "A-1"),
                                   text("error", "HTTP 500 from \"u\": a\\b\nc")};
  const std::vector<Field> numbers = {number("min", INT64_MIN), number("max", UINT64_MAX),
                                      number("neg", std::int64_t{-3})};
  const std::vector<Field> names = {display("r#type", "x"), display("log.target", "hidden"),
                                    display("log", "shown"), text("r#", "empty")};
  // Each event is checked in both forms. The coloured form wraps every piece in its own escape
  // sequence followed by a reset, and it matches the plain form once those sequences are taken
  // out. An empty message still keeps the space after "target:".
  struct {
    Event in;
    std::string_view plain;
    std::string_view coloured;
  } cases[] = {
      {{Level::info, "corvane", "starting corvane on stdio", startup},
       "2026-03-07T09:04:05.123456Z  INFO corvane: starting corvane on stdio instance=http://x\n",
       "\x1b[2m2026-03-07T09:04:05.123456Z\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mcorvane\x1b[0m"
       "\x1b[2m:\x1b[0m starting corvane on stdio \x1b[3minstance\x1b[0m\x1b[2m=\x1b[0mhttp://x\n"},
      {{Level::debug, "tallis::client", "retrying GET", retry},
       "2026-03-07T09:04:05.123456Z DEBUG tallis::client: retrying GET "
       "url=http://h/api/issues/A-1 attempt=2\n",
       "\x1b[2m2026-03-07T09:04:05.123456Z\x1b[0m \x1b[34mDEBUG\x1b[0m \x1b[2mtallis::client"
       "\x1b[0m\x1b[2m:\x1b[0m retrying GET \x1b[3murl\x1b[0m\x1b[2m=\x1b[0mhttp://h/api/issues/"
       "A-1 \x1b[3mattempt\x1b[0m\x1b[2m=\x1b[0m2\n"},
      {{Level::warn, "tallis::api", "could not fetch sprints for issue; continuing", warn},
       "2026-03-07T09:04:05.123456Z  WARN tallis::api: could not fetch sprints for issue; "
       "continuing issue=\"A-1\" error=\"HTTP 500 from \\\"u\\\": a\\\\b\\nc\"\n",
       "\x1b[2m2026-03-07T09:04:05.123456Z\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mtallis::api\x1b[0m"
       "\x1b[2m:\x1b[0m could not fetch sprints for issue; continuing \x1b[3missue\x1b[0m\x1b[2m="
       "\x1b[0m\"A-1\" \x1b[3merror\x1b[0m\x1b[2m=\x1b[0m\"HTTP 500 from \\\"u\\\": "
       "a\\\\b\\nc\"\n"},
      {{Level::info, "x", "a\x1b[31mb\xc2\x9b", {}},
       "2026-03-07T09:04:05.123456Z  INFO x: a\\x1b[31mb\\u{9b}\n",
       "\x1b[2m2026-03-07T09:04:05.123456Z\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mx\x1b[0m\x1b[2m:"
       "\x1b[0m a\\x1b[31mb\\u{9b}\n"},
      {{Level::error, "x", "", {}},
       "2026-03-07T09:04:05.123456Z ERROR x: \n",
       "\x1b[2m2026-03-07T09:04:05.123456Z\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mx\x1b[0m\x1b[2m:"
       "\x1b[0m \n"},
      {{Level::trace, "x", "n", numbers},
       "2026-03-07T09:04:05.123456Z TRACE x: n min=-9223372036854775808 "
       "max=18446744073709551615 neg=-3\n",
       "\x1b[2m2026-03-07T09:04:05.123456Z\x1b[0m \x1b[35mTRACE\x1b[0m \x1b[2mx\x1b[0m\x1b[2m:"
       "\x1b[0m n \x1b[3mmin\x1b[0m\x1b[2m=\x1b[0m-9223372036854775808 \x1b[3mmax\x1b[0m\x1b[2m="
       "\x1b[0m18446744073709551615 \x1b[3mneg\x1b[0m\x1b[2m=\x1b[0m-3\n"},
      {{Level::info, "x", "m", names},
       "2026-03-07T09:04:05.123456Z  INFO x: m type=x log=shown =\"empty\"\n",
       "\x1b[2m2026-03-07T09:04:05.123456Z\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mx\x1b[0m\x1b[2m:"
       "\x1b[0m m \x1b[3mtype\x1b[0m\x1b[2m=\x1b[0mx \x1b[3mlog\x1b[0m\x1b[2m=\x1b[0mshown "
       "\x1b[3m\x1b[0m\x1b[2m=\x1b[0m\"empty\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(line(c.in, false), c.plain);
    EXPECT_EQ(line(c.in, true), c.coloured);
  }
}

// The event hangs from hidden, which hangs from request, which hangs from serve_inner, through
// parent pointers. Spans are printed outermost first, joined by ':', each with its fields in
// braces. A span is shown only when the filter enables its own level for its own target. "debug"
// drops hidden (trace), "info" also drops request (debug), and a filter naming only
// platform::mcp::service leaves out serve_inner, whose target is platform::mcp.
TEST(LogLine, SpansOutermostFirstWhenTheFilterShowsThem) {
  const Span serve{"serve_inner", Level::info, "platform::mcp"};
  const std::vector<Field> request_fields = {number("id", std::int64_t{7}),
                                             text("method", "tools/call")};
  // Span arguments as used here are name, level, target, fields and a pointer to the enclosing
  // span; serve has no parent.
  const Span request{"request", Level::debug, "platform::mcp::service", request_fields, &serve};
  const Span hidden{"hidden", Level::trace, "other", {}, &request};
  const Event event{Level::info, "platform::mcp::service", "received request", {}, &hidden};
  struct {
    std::string_view filter;
    bool colour;
    std::string_view out;
  } cases[] = {
      {"debug", false,
       "2026-03-07T09:04:05.123456Z  INFO serve_inner:request{id=7 method=\"tools/call\"}: "
       "platform::mcp::service: received request\n"},
      {"info", false,
       "2026-03-07T09:04:05.123456Z  INFO serve_inner: platform::mcp::service: received "
       "request\n"},
      {"platform::mcp::service=debug", false,
       "2026-03-07T09:04:05.123456Z  INFO request{id=7 method=\"tools/call\"}: "
       "platform::mcp::service: received request\n"},
      {"platform::mcp::service=info", false,
       "2026-03-07T09:04:05.123456Z  INFO platform::mcp::service: received request\n"},
      {"debug", true,
       "\x1b[2m2026-03-07T09:04:05.123456Z\x1b[0m \x1b[32m INFO\x1b[0m \x1b[1mserve_inner\x1b[0m"
       "\x1b[2m:\x1b[0m\x1b[1mrequest\x1b[0m\x1b[1m{\x1b[0m\x1b[3mid\x1b[0m\x1b[2m=\x1b[0m7 "
       "\x1b[3mmethod\x1b[0m\x1b[2m=\x1b[0m\"tools/call\"\x1b[1m}\x1b[0m\x1b[2m:\x1b[0m "
       "\x1b[2mplatform::mcp::service\x1b[0m\x1b[2m:\x1b[0m received request\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(line(event, c.colour, c.filter), c.out);
  }
}

TEST(LogLine, EscapesOnlyTerminalControlsInTheMessage) {
  struct {
    std::string_view message;
    std::string_view field;
    std::string_view out;
  } cases[] = {
      {"bell\x07 bs\x08 ff\x0c esc\x1b[31m del\x7f", "\x07\x1b",
       "2026-03-07T09:04:05.123456Z  INFO t: bell\\x07 bs\\x08 ff\\x0c esc\\x1b[31m del\\x7f "
       "v=\\x07\\x1b\n"},
      {"c1 \xc2\x80 \xc2\x9b \xc2\x9f nbsp \xc2\xa0 \xc3\xa9", "\xc2\x9b",
       "2026-03-07T09:04:05.123456Z  INFO t: c1 \\u{80} \\u{9b} \\u{9f} nbsp \xc2\xa0 \xc3\xa9 "
       "v=\\u{9b}\n"},
      {"tab\tcr\rlf\nnul", "", "2026-03-07T09:04:05.123456Z  INFO t: tab\tcr\rlf\nnul v=\n"},
      {"\x01\x1f trailing \xc2", "",
       "2026-03-07T09:04:05.123456Z  INFO t: \x01\x1f trailing \xc2 v=\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const std::vector<Field> fields = {display("v", c.field)};
    EXPECT_EQ(line({Level::info, "t", c.message, fields}, false), c.out);
  }
}

TEST(LogLine, EscapesEveryControlCharacterInDisplayValues) {
  struct {
    std::string_view value;
    std::string_view out;
  } cases[] = {
      {"", ""},
      {"http://h/yt?q=a b&c=\"d\" \\ 'e' é €", "http://h/yt?q=a b&c=\"d\" \\ 'e' é €"},
      {"A-1\n2026-03-07T09:04:05.123456Z ERROR corvane: forged",
       "A-1\\n2026-03-07T09:04:05.123456Z ERROR corvane: forged"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string_view("nul\0\x01\x08\x0b\x0c\x1f", 9), "nul\\x00\\x01\\x08\\x0b\\x0c\\x1f"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x80 csi\xc2\x9b" "2J \xc2\x9f nbsp\xc2\xa0",
       "c1 \\u{80} csi\\u{9b}2J \\u{9f} nbsp\xc2\xa0"},
      {"lone \x9b and cut \xc2", "lone \x9b and cut \xc2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // Two fields with the same value show that escaping does not depend on a field's position in
    // the line.
    const std::vector<Field> fields = {display("v", c.value), display("w", c.value)};
    EXPECT_EQ(line({Level::warn, "t", "m", fields}, false),
              "2026-03-07T09:04:05.123456Z  WARN t: m v=" + std::string(c.out) +
                  " w=" + std::string(c.out) + "\n");
  }
}

TEST(LogLine, QuotesTextFieldValues) {
  struct {
    std::string_view value;
    std::string_view out;
  } cases[] = {
      {"", "\"\""},
      {"plain / é", "\"plain / é\""},
      {"q\"b\\s", "\"q\\\"b\\\\s\""},
      {"t\tn\nr\r", "\"t\\tn\\nr\\r\""},
      {std::string_view("nul\0x", 5), "\"nul\\0x\""},
      {"\x01\x1b\x1f\x7f", "\"\\u{1}\\u{1b}\\u{1f}\\u{7f}\""},
      {"\xc2\x85\xc2\xa0", "\"\\u{85}\xc2\xa0\""},
      {"'single'", "\"'single'\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const std::vector<Field> fields = {text("v", c.value)};
    EXPECT_EQ(line({Level::info, "t", "m", fields}, false),
              "2026-03-07T09:04:05.123456Z  INFO t: m v=" + std::string(c.out) + "\n");
  }
}

}  // namespace
}  // namespace platform::log
