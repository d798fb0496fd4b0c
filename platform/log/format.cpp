#include "platform/log/format.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "platform/text/utf8.hpp"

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

// Which characters a piece of the line has escaped, and how.
enum class Escapes : std::uint8_t {
  // The message: only what would drive a terminal (BEL, BS, FF, ESC, DEL as "\x1b"); tabs and
  // line breaks stay.
  message,
  // A display value: every control character, so that the event stays one line ("\n", "\r",
  // "\t", the others as "\x1b").
  display,
  // A quoted text value: the quotation mark and backslash too, control characters as "\u{1b}".
  quoted,
};

constexpr std::uint8_t bit(Escapes mode) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(mode));
}

// "\x1b": a backslash, "x" and two lower-case hexadecimal digits.
std::string_view hex_escape(unsigned char byte, char (&buffer)[8]) {
  buffer[0] = '\\';
  buffer[1] = 'x';
  buffer[2] = hex_digits[byte >> 4];
  buffer[3] = hex_digits[byte & 0xf];
  return std::string_view(buffer, 4);
}

// "\u{1b}": the code point in lower-case hexadecimal digits without leading zeros, in braces.
std::string_view code_point_escape(unsigned char code_point, char (&buffer)[8]) {
  buffer[0] = '\\';
  buffer[1] = 'u';
  buffer[2] = '{';
  auto [end, ec] = std::to_chars(buffer + 3, buffer + 5, code_point, 16);
  *end = '}';
  return std::string_view(buffer, static_cast<std::size_t>(end + 1 - buffer));
}

// The escape of the ASCII byte `byte` in `mode`, written into `buffer` where it is not a fixed
// text, or an empty view for a byte written as it is.
std::string_view ascii_escape(unsigned char byte, Escapes mode, char (&buffer)[8]) {
  const bool control = byte < 0x20 || byte == 0x7f;
  if (mode == Escapes::message) {
    const bool drives_terminal =
        byte == 0x07 || byte == 0x08 || byte == 0x0c || byte == 0x1b || byte == 0x7f;
    return drives_terminal ? hex_escape(byte, buffer) : std::string_view();
  }
  switch (byte) {
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '\n':
      return "\\n";
    default:
      break;
  }
  if (mode == Escapes::display) return control ? hex_escape(byte, buffer) : std::string_view();
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\0':
      return "\\0";
    default:
      break;
  }
  return control ? code_point_escape(byte, buffer) : std::string_view();
}

// For each byte, one bit per `Escapes` mode that may escape it (0xC2 leads every C1 control), so
// that the bytes written as they are cost one look-up each.
constexpr auto may_escape = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned byte = 0; byte < 0x20; ++byte)
    table[byte] = bit(Escapes::display) | bit(Escapes::quoted);
  for (const unsigned byte : {0x07u, 0x08u, 0x0cu, 0x1bu})
    table[byte] |= bit(Escapes::message);
  table[0x7f] = bit(Escapes::message) | bit(Escapes::display) | bit(Escapes::quoted);
  table[0xc2] = bit(Escapes::message) | bit(Escapes::display) | bit(Escapes::quoted);
  table['"'] = bit(Escapes::quoted);
  table['\\'] = bit(Escapes::quoted);
  return table;
}();

// Writes `text` with the characters that `mode` escapes replaced, copying the rest in runs
// between them. C1 controls (U+0080 to U+009F) become "\u{9b}" in every mode: a terminal may act
// on them as on the ESC sequences they stand for.
void append_escaped(std::string& out, std::string_view text, Escapes mode) {
  const std::uint8_t mode_bit = bit(mode);
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((may_escape[byte] & mode_bit) == 0) continue;
    char buffer[8];
    std::string_view escape;
    std::size_t width = 1;
    if (byte < 0x80) {
      escape = ascii_escape(byte, mode, buffer);
    } else if (const platform::text::Decoded c = platform::text::decode_utf8(text, i);
               c.valid && c.code_point <= 0x9f) {
      escape = code_point_escape(static_cast<unsigned char>(c.code_point), buffer);
      width = c.size;
    }
    if (escape.empty()) continue;
    out.append(text.substr(run, i - run));
    out.append(escape);
    i += width - 1;
    run = i + 1;
  }
  out.append(text.substr(run));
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
        append_escaped(out, field.str, Escapes::display);
        break;
      case Field::Kind::text:
        out.push_back('"');
        append_escaped(out, field.str, Escapes::quoted);
        out.push_back('"');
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
  append_escaped(out, event.message, Escapes::message);
  append_fields(out, event.fields, colour, true);
  out.push_back('\n');
}

}  // namespace platform::log
