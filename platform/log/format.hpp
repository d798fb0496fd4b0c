// platform/log/format.hpp - the text line of one log event, plain or with ANSI colours.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/log/filter.hpp"
#include "platform/log/log.hpp"

namespace platform::log {

/// A point in UTC time with microsecond precision (about 292,000 years either side of 1970).
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

/// One event as `emit` received it.
struct Event {
  Level level = Level::info;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
  const Span* span = nullptr;
};

/// Appends "2026-03-07T09:04:05.123456Z"; years before 0 as "-0001" (a sign and at least four
/// digits), years after 9999 as "+10000"; "<unknown time>" when there is no time.
void append_timestamp(std::string& out, std::optional<Timestamp> time);

/// Appends the whole line of `event`, line feed included: timestamp, level, the spans that
/// `filter` lets through (outermost first), target, message (BEL, BS, FF, ESC, DEL and U+0080 to
/// U+009F escaped) and fields (display values with every control character escaped: "\n", "\r",
/// "\t", "\x1b", "\u{9b}"); with `colour`, each styled piece is wrapped in its SGR sequence and
/// a reset.
void append_line(std::string& out, const Event& event, std::optional<Timestamp> time, bool colour,
                 const Filter& filter);

}  // namespace platform::log
