// platform/json/reader.hpp - the JSON reader's error and whole-text parsing into a Value.
// (The pull reader that record mapping walks is declared further down by its owner.)
#pragma once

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

}  // namespace platform::json
