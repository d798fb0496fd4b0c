// platform/log/log.hpp - structured log events: level, target, message and named fields.
// Libraries emit through these functions; the program installs the filter and the sink once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace platform::log {

enum class Level : std::uint8_t { trace, debug, info, warn, error };

/// One named field of an event. Display values print as they are but for control characters
/// (C0, DEL and U+0080 to U+009F, escaped as "\n", "\x1b", "\u{9b}"), so one event stays one line
/// and drives no terminal; text values print in double quotes with escapes; numbers in decimal.
/// Views must stay valid for the duration of the `emit` call.
struct Field {
  enum class Kind : std::uint8_t { display, text, i64, u64 };
  std::string_view name;
  Kind kind = Kind::display;
  std::string_view str;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
};

[[nodiscard]] inline Field display(std::string_view name, std::string_view value) {
  return Field{name, Field::Kind::display, value};
}
[[nodiscard]] inline Field text(std::string_view name, std::string_view value) {
  return Field{name, Field::Kind::text, value};
}
[[nodiscard]] inline Field number(std::string_view name, std::int64_t value) {
  return Field{name, Field::Kind::i64, {}, value};
}
[[nodiscard]] inline Field number(std::string_view name, std::uint64_t value) {
  return Field{name, Field::Kind::u64, {}, 0, value};
}

/// A span an event is emitted in (its level and target decide whether the filter shows it), with
/// its own fields and the span it runs inside, if any; all views outlive the `emit` call.
struct Span {
  std::string_view name;
  Level level = Level::info;
  std::string_view target;
  std::span<const Field> fields = {};
  const Span* parent = nullptr;
};

/// Whether the installed filter lets an event of this level and target through (false before
/// anything is installed). Callers may test it to skip building costly field texts.
[[nodiscard]] bool enabled(Level level, std::string_view target);

/// Formats the event into one line and writes it with a single write, if the filter lets it
/// through. Safe from any thread.
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {}, const Span* span = nullptr);

}  // namespace platform::log
