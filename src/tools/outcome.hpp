// src/tools/outcome.hpp - the one way a tool body turns a client call's result into its outcome.
#pragma once

#include <expected>

#include "src/results.hpp"
#include "tallis/errors.hpp"

namespace corvane::tools {

/// The pretty JSON text of a successful call's value, or code -32603 with the client error's text.
template <class T>
[[nodiscard]] ToolResult print_result(const tallis::ClientResult<T>& result) {
  if (!result) return std::unexpected(to_protocol_error(result.error()));
  return to_pretty_json_text(*result);
}

}  // namespace corvane::tools
