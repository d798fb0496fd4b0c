#include "platform/log/format.hpp"

#include <charconv>
#include <cstdint>

namespace platform::log {
namespace {

constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view italic = "\x1b[3m";
constexpr char hex_digits[] = "0123456789abcdef";

// Writes `text` inside `style` and a reset when colour is on, bare otherwise.
void append_styled(std::string& out, bool colour, std::string_view style, std::string_view text) {
  if (colour) out.append(style);
  out.append(text);
  if (colour) out.append(reset);
}

template <typename Int>
void append_decimal(std::string& out, Int n) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, end);
}

void append_padded(std::string& out, std::int64_t n, int width) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  for (auto digits = end - buffer; digits < width; ++digits)
    out.push_back('0');
  out.append(buffer, end);
}

void append_code_point(std::string& out, unsigned code_point) {
  out.append("\\u{");
  char buffer[8];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, code_point, 16);
  out.append(buffer, end);
  out.push_back('}');
}

// The civil date of a day count from 1970-01-01 in the proleptic Gregorian calendar, by whole
// 400-year eras so that it holds for any year.
struct Date {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Date date_from_days(std::int64_t days) {
  days += 719468;  // shift the epoch to 0000-03-01
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<std::uint64_t>(days - era * 146097);
  const std::uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::uint64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month =
      static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const std::int64_t year =
      static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return Date{year, month, day};
}

// Whether a UTF-8 encoded C1 control character (U+0080 to U+009F, bytes C2 80 to C2 9F) starts
// at `i`.
bool c1_control_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xc2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9f;
}

// A quoted text field value: quotes, backslashes and control characters escaped.
void append_quoted_value(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
        out.append("\\\"");
        continue;
      case '\\':
        out.append("\\\\");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\0':
        out.append("\\0");
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      append_code_point(out, byte);
    } else if (c1_control_at(text, i)) {
      append_code_point(out, static_cast<unsigned char>(text[++i]));
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  out.push_back('"');
}

// The message with the characters that would drive a terminal replaced; everything else, line
// breaks included, as it is. Copied in runs between those characters.
void append_message(std::string& out, std::string_view message) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto byte = static_cast<unsigned char>(message[i]);
    const bool c0 = byte == 0x07 || byte == 0x08 || byte == 0x0c || byte == 0x1b || byte == 0x7f;
    const bool c1 = c1_control_at(message, i);
    if (!c0 && !c1) continue;
    out.append(message.substr(run, i - run));
    if (c0) {
      const char escape[] = {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 0xf]};
      out.append(escape, sizeof escape);
    } else {
      append_code_point(out, static_cast<unsigned char>(message[++i]));
    }
    run = i + 1;
  }
  out.append(message.substr(run));
}

// Fields as "name=value", one space before each but the first, and before the first too when
// `space_first`.
void append_fields(std::string& out, std::span<const Field> fields, bool colour, bool space_first) {
  bool space = space_first;
  for (const Field& field : fields) {
    std::string_view name = field.name;
    if (name.starts_with("log.")) continue;
    if (name.starts_with("r#")) name.remove_prefix(2);
    if (space) out.push_back(' ');
    space = true;
    append_styled(out, colour, italic, name);
    append_styled(out, colour, dim, "=");
    switch (field.kind) {
      case Field::Kind::display:
        out.append(field.str);
        break;
      case Field::Kind::text:
        append_quoted_value(out, field.str);
        break;
      case Field::Kind::i64:
        append_decimal(out, field.i64);
        break;
      case Field::Kind::u64:
        append_decimal(out, field.u64);
        break;
    }
  }
}

// Outermost span first; returns whether any span was written.
bool append_spans(std::string& out, const Span* span, bool colour, const Filter& filter) {
  if (span == nullptr) return false;
  bool written = append_spans(out, span->parent, colour, filter);
  if (!filter.enabled(span->level, span->target)) return written;
  append_styled(out, colour, bold, span->name);
  if (!span->fields.empty()) {
    append_styled(out, colour, bold, "{");
    append_fields(out, span->fields, colour, false);
    append_styled(out, colour, bold, "}");
  }
  append_styled(out, colour, dim, ":");
  return true;
}

// The five-character level text and its colour, indexed by `Level`.
struct LevelLook {
  std::string_view text;
  std::string_view style;
};
constexpr LevelLook level_looks[] = {{"TRACE", "\x1b[35m"},
                                     {"DEBUG", "\x1b[34m"},
                                     {" INFO", "\x1b[32m"},
                                     {" WARN", "\x1b[33m"},
                                     {"ERROR", "\x1b[31m"}};

}  // namespace

void append_timestamp(std::string& out, std::optional<Timestamp> time) {
  if (!time) {
    out.append("<unknown time>");
    return;
  }
  constexpr std::int64_t micros_per_day = 86'400'000'000;
  const std::int64_t micros = time->time_since_epoch().count();
  std::int64_t days = micros / micros_per_day;
  std::int64_t of_day = micros % micros_per_day;
  if (of_day < 0) {
    of_day += micros_per_day;
    --days;
  }
  const Date date = date_from_days(days);
  if (date.year < 0) {
    out.push_back('-');
    append_padded(out, -date.year, 4);
  } else if (date.year > 9999) {
    out.push_back('+');
    append_decimal(out, date.year);
  } else {
    append_padded(out, date.year, 4);
  }
  out.push_back('-');
  append_padded(out, date.month, 2);
  out.push_back('-');
  append_padded(out, date.day, 2);
  out.push_back('T');
  append_padded(out, of_day / 3'600'000'000, 2);
  out.push_back(':');
  append_padded(out, of_day / 60'000'000 % 60, 2);
  out.push_back(':');
  append_padded(out, of_day / 1'000'000 % 60, 2);
  out.push_back('.');
  append_padded(out, of_day % 1'000'000, 6);
  out.push_back('Z');
}

void append_line(std::string& out, const Event& event, std::optional<Timestamp> time, bool colour,
                 const Filter& filter) {
  if (colour) out.append(dim);
  append_timestamp(out, time);
  if (colour) out.append(reset);
  out.push_back(' ');
  const LevelLook& look = level_looks[static_cast<std::size_t>(event.level)];
  append_styled(out, colour, look.style, look.text);
  out.push_back(' ');
  if (append_spans(out, event.span, colour, filter)) out.push_back(' ');
  append_styled(out, colour, dim, event.target);
  append_styled(out, colour, dim, ":");
  out.push_back(' ');
  append_message(out, event.message);
  append_fields(out, event.fields, colour, true);
  out.push_back('\n');
}

}  // namespace platform::log
