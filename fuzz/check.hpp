// fuzz/check.hpp - the invariant checks shared by the fuzz targets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace corvane::fuzz {

/// Stops the run with `what` on standard error when `ok` is false, so libFuzzer keeps the input.
inline void check(bool ok, std::string_view what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

/// Stops the run unless `line` and `column` name a place in `text`: `line` counted from 1, `column`
/// at most the length of that line (line feed excluded).
inline void check_position(std::string_view text, std::uint64_t line, std::uint64_t column) {
  check(line >= 1, "a failure read from text has no position");
  std::size_t begin = 0;
  for (std::uint64_t l = 1; l < line; ++l) {
    const std::size_t lf = text.find('\n', begin);
    check(lf != std::string_view::npos, "a failure position beyond the last line");
    begin = lf + 1;
  }
  const std::size_t end = std::min(text.find('\n', begin), text.size());
  check(column <= end - begin + 1, "a failure column beyond its line");
}

}  // namespace corvane::fuzz
