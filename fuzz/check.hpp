// fuzz/check.hpp - the invariant check shared by the fuzz targets.
#pragma once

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

}  // namespace corvane::fuzz
