// platform/json/reader.hpp - the JSON reader: its error, whole-text parsing into a Value, and the
// pull reader that record mapping walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/json/value.hpp"

namespace platform::json {

/// Why reading JSON failed: the reader's or the mapping's description and where it stopped.
/// `line` is counted from 1; `column` is the number of bytes of that line consumed when the
/// failure was reported. `line` 0 means no position (a failure met in an already parsed value).
struct ReadError {
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

/// "{message} at line {line} column {column}", or the message alone when `line` is 0.
[[nodiscard]] std::string to_text(const ReadError& error);

/// Nesting limit: arrays and objects may nest this many levels; opening one more fails with
/// "recursion limit exceeded".
inline constexpr int max_depth = 127;

/// Reads one whole JSON text into a Value: white space around it, nothing else after it, keys
/// repeated in an object keep their first place and their last value.
[[nodiscard]] std::expected<Value, ReadError> parse(std::string_view text);

/// One scalar as the pull reader met it. `kind` array or object means that the next byte opens
/// one and was not consumed. For a string, `text` points into the JSON text, or into the reader's
/// scratch buffer when the string held escapes, and stays valid until the reader reads its next
/// string; for a number it is the number as written in the JSON text.
struct Scalar {
  Value::Kind kind = Value::Kind::null;
  bool boolean = false;
  /// Set only by `Reader::integer_scalar`: a non-negative integer written beyond the unsigned
  /// 64-bit range, kind f64 but not converted (`f64` stays 0); `text` holds its digits.
  bool big_integer = false;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  std::string_view text;
};

/// A pull reader over one JSON text, walked by index in one pass. Operations return false on
/// failure and keep the first failure with its position ("at" = the bytes consumed so far,
/// "peek" = one byte more, capped at the text's length); nothing may be called after a failure
/// but `take_error`.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  /// Skips white space (space, tab, LF, CR) and returns the next byte, or -1 at the end.
  int peek() {
    while (pos_ < text_.size() && is_space(text_[pos_]))
      ++pos_;
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
  }

  /// Reads the scalar after white space (null, true, false, a number, a string) with the syntax
  /// failures of each, and "number out of range" for a number beyond the range of a double; at
  /// "[" or "{" sets the kind array or object and consumes nothing.
  [[nodiscard]] bool scalar(Scalar& out);
  /// As `scalar`, for a member that takes integers only: a non-negative integer beyond the
  /// unsigned 64-bit range is kept as written (`big_integer`), so it is never out of range.
  [[nodiscard]] bool integer_scalar(Scalar& out);
  /// Reads one whole value into `out`: repeated keys keep their first place and last value.
  [[nodiscard]] bool value(Value& out);
  /// Reads one whole value and checks its syntax fully by the same rules, building nothing: a
  /// number is not converted, so one beyond the range of a double is accepted.
  [[nodiscard]] bool skip();

  /// At "[" or "{" (after `peek`): consumes the bracket; "recursion limit exceeded" when
  /// `max_depth` containers are open already.
  [[nodiscard]] bool open();
  /// In an open array: sets `more` when an element follows (`first` right after the "["), or
  /// consumes the closing "]" and clears it.
  [[nodiscard]] bool next_element(bool first, bool& more);
  /// In an open object: reads the next key into `key` (valid until the next string) and sets
  /// `more`, or consumes the closing "}" and clears it. The ":" is left for `colon`.
  [[nodiscard]] bool next_key(bool first, bool& more, std::string_view& key);
  /// After a key: white space, then ":".
  [[nodiscard]] bool colon();
  /// After the element for an array form's last member: "]" closes the array; "," with "]" after
  /// it fails with "trailing comma", the end with "EOF while parsing a list", the rest with
  /// "trailing characters".
  [[nodiscard]] bool close_array_form();
  /// After the top value: only white space may follow, else "trailing characters".
  [[nodiscard]] bool finish();

  /// Records a failure at the bytes consumed so far; returns false.
  bool fail_at(std::string_view message);
  /// Records a failure counting the next byte as consumed; returns false.
  bool fail_peek(std::string_view message);
  /// The recorded failure, moved out.
  [[nodiscard]] ReadError take_error() { return std::move(error_); }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  bool fail(std::size_t pos, std::string_view message);
  bool read_scalar(Scalar& out, bool keep_big_integers);
  bool literal(std::string_view rest);
  bool number_syntax(bool& integral);
  bool number(Scalar& out, bool keep_big_integers);
  template <bool build>
  bool string(std::string_view& out);
  template <bool build>
  bool string_rest(std::size_t start, std::string_view& out);
  bool escape(std::string* out);
  bool unicode_escape(std::string* out);
  bool hex4(std::uint32_t& out);
  bool object_into(Value& out);
  bool array_into(Value& out);
  bool skip_container(bool object);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string scratch_;
  ReadError error_;
};

}  // namespace platform::json
