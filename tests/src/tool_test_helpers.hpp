// tests/src/tool_test_helpers.hpp - running tool bodies against the fake tracker.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// The value of the query parameter `name` in a request target, as sent (percent-encoded); none
/// when the target has no such parameter.
inline std::optional<std::string> query_parameter(std::string_view target, std::string_view name) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) {
      return std::string(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

/// One tool call against a freshly scripted fake tracker. Above the tracker client a test checks
/// what the tool makes of the client's results, not the request targets, which the client's own
/// tests pin: so the routes name paths only (any query matches), and the case checks the result
/// text, how many requests the call made, and, in `sent`, only what of a request carries the
/// tool's arguments: "{request number from 1} ?{name}={value as sent}" for a query parameter,
/// "{request number} {body}" for the whole body. In the result text "{base}" stands for the base
/// URL and "{target N}" for the target of the N-th request.
struct ToolCase {
  std::string name;
  std::vector<tallis_test::Route> routes;
  tallis_test::Call call;
  std::size_t requests = 0;
  std::string outcome;
  std::vector<std::string> sent{};
  std::vector<tallis_test::Collection> collections{};
};

/// Runs every case on its own fake tracker, client and event loop, and compares whole texts.
inline void run_tool_cases(const std::vector<ToolCase>& cases) {
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::FakeTracker tracker;
    for (const tallis_test::Route& route : c.routes) {
      EXPECT_EQ(route.target.find('?'), std::string::npos) << "a route names a path only";
    }
    tallis_test::script(tracker, c.routes);
    for (const tallis_test::Collection& collection : c.collections)
      tracker.serve_collection(collection.path, collection.elements, collection.paging);
    asio::io_context io;
    tallis::TrackerClient client(io.get_executor(), tracker.base_url(), "t0k");
    const std::string outcome = c.call(io, client);
    const std::vector<test_support::RecordedRequest> requests = tracker.requests();
    EXPECT_EQ(requests.size(), c.requests);
    std::string expected = c.outcome;
    for (std::size_t n = requests.size(); n >= 1; --n) {
      const std::string mark = "{target " + std::to_string(n) + "}";
      for (std::size_t at; (at = expected.find(mark)) != std::string::npos;)
        expected.replace(at, mark.size(), requests[n - 1].target);
    }
    EXPECT_EQ(outcome, tallis_test::with_base(expected, tracker.base_url()));
    for (const std::string& sent : c.sent) {
      SCOPED_TRACE(sent);
      const std::size_t space = sent.find(' ');
      const std::size_t n = std::stoul(sent.substr(0, space));
      ASSERT_GE(n, 1u);
      ASSERT_LE(n, requests.size());
      const std::string_view what = std::string_view(sent).substr(space + 1);
      if (what.starts_with('?')) {
        const std::size_t equals = what.find('=');
        EXPECT_EQ(query_parameter(requests[n - 1].target, what.substr(1, equals - 1)),
                  std::string(what.substr(equals + 1)));
      } else {
        EXPECT_EQ(requests[n - 1].body, what);
      }
    }
  }
}

}  // namespace corvane_test
