// platform/json/writer.hpp - a streaming JSON writer, compact or pretty, into one growing buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/value.hpp"

namespace platform::json {

/// Writes one JSON value token by token into `out` (appending). Compact puts no white space
/// between tokens; pretty puts each member and element on its own line, two spaces per level,
/// "key": value with one space after the colon, "{}" / "[]" for empty containers, and nothing after
/// the last bracket. Strings are escaped as JSON requires (", \, \b \t \n \f \r, other control
/// characters as \u00xx with lower-case hex); "/" and non-ASCII bytes pass unchanged. Doubles use
/// the shortest round-trip digits (`format_double`). The caller keeps the token order well formed.
class Writer {
 public:
  enum class Style : std::uint8_t { compact, pretty };

  explicit Writer(std::string& out, Style style = Style::compact);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  /// Writes a key that needs no escape (no quotation mark, backslash or control character), such
  /// as a record's field name, without scanning it; any other key comes out as malformed JSON.
  void plain_key(std::string_view name);

  void null();
  void boolean(bool b);
  void integer(std::int64_t n);
  void unsigned_integer(std::uint64_t n);
  void number(double d);
  void string(std::string_view text);
  /// Writes a whole kept value, members and elements in their order.
  void value(const Value& v);
  /// Writes a value that is JSON text already (a schema kept as compact text), as it is: nothing
  /// is checked, escaped or indented, so it must be one whole value.
  void raw(std::string_view json);

 private:
  template <class Fill>
  void put(std::size_t most, Fill fill);
  [[nodiscard]] std::size_t separation_room() const;
  char* line_break(char* at) const;
  char* separate(char* at);
  void separate();
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  Style style_;
  // Open containers; only the innermost one's state is kept, since every outer one has an item
  // already: the container that is open inside it.
  std::size_t depth_ = 0;
  // Whether the innermost open container has had a member or element yet.
  bool has_items_ = false;
  bool after_key_ = false;
};

/// Whether `text` needs no escape in a JSON string; usable in constant expressions.
[[nodiscard]] constexpr bool needs_no_escape(std::string_view text) {
  for (const char c : text) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

/// Appends `text` as a JSON string literal, quotes included, growing `out` at most once.
void append_quoted(std::string& out, std::string_view text);

/// The length of `text` as a JSON string literal, quotes included.
[[nodiscard]] std::size_t quoted_size(std::string_view text);

/// Writes `text` as a JSON string literal at `at`, which has room for `quoted_size(text)` bytes;
/// returns the end of what was written.
char* write_quoted(char* at, std::string_view text);

/// `before`, then `text` as a JSON string literal, then `after`, in one buffer of exactly that
/// size.
[[nodiscard]] std::string quoted_between(std::string_view before, std::string_view text,
                                         std::string_view after);

/// Appends the shortest decimal text that reads back as `d`: plain with at least one fractional
/// digit when 1e-5 <= |d| < 1e16 (1.5, 100.0), else d.ddde+N / d.ddde-N (1e+16, 2.5e-7); 0.0 and
/// -0.0 for the zeros. Non-finite values, which JSON cannot hold, are written as null.
void format_double(std::string& out, double d);

/// Compact text of a whole value.
[[nodiscard]] std::string to_compact(const Value& v);
/// Pretty text of a whole value.
[[nodiscard]] std::string to_pretty(const Value& v);

}  // namespace platform::json
