// tests/src/tool_test_helpers.hpp - running tool bodies against the fake tracker.
#pragma once

#include <string>

#include "src/results.hpp"
#include "tests/tallis/api_test_helpers.hpp"

namespace corvane_test {

/// The result text of a successful outcome, or "error {code}: {message}" (with " and data" when
/// the error carries data, which no tool error may).
inline std::string tool_outcome_text(const corvane::ToolResult& outcome) {
  if (outcome) return outcome->text;
  std::string text =
      "error " + std::to_string(outcome.error().code) + ": " + outcome.error().message;
  if (outcome.error().data) text += " and data";
  return text;
}

/// A call case step that runs a tool body, such as
/// `[](const tallis::TrackerClient& c) { return projects::list_projects({}, c); }`.
template <class Start>
tallis_test::Call tool_call(Start start) {
  return [start](asio::io_context& io, const tallis::TrackerClient& client) {
    return tool_outcome_text(test_support::run_task(io, start(client)));
  };
}

}  // namespace corvane_test
