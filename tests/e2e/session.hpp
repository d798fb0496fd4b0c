// tests/e2e/session.hpp - a corvane child serving MCP against a fake tracker, and its messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/child_process.hpp"
#include "tests/support/fake_tracker.hpp"

namespace corvane_e2e {

/// The instructions text of the initialize result.
inline const std::string instructions =
    "corvane server. Tools to search and manage issues (get/create/update/delete, apply commands "
    "to change state/assignee/priority/tags, activity history, custom fields, attachments, link "
    "types), comments, time-tracking work items, projects (states, VCS), knowledge base articles, "
    "agile boards and sprints, and users. Configured via YOUTRACK_BASE_URL and YOUTRACK_TOKEN.";

/// An "initialize" request line (no line feed) asking for `version`.
inline std::string initialize_request(std::string_view id, std::string_view version) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"method":"initialize","params":{"protocolVersion":")" + std::string(version) +
         R"(","capabilities":{},"clientInfo":{"name":"e2e","version":"1.0"}}})";
}

/// The reply line to an "initialize" request with the negotiated `version`.
inline std::string initialize_reply(std::string_view id, std::string_view version) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"result":{"protocolVersion":")" +
         std::string(version) +
         R"(","capabilities":{"tools":{}},"serverInfo":{"name":"corvane","version":"0.1.0"},)"
         R"("instructions":")" +
         instructions + "\"}}";
}

/// The parse-error reply line.
inline const std::string parse_error =
    R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})";

/// A "ping" request line with this id (JSON text: 7 or "\"7\"").
inline std::string ping(std::string_view id) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":"ping"})";
}
/// The reply line to a "ping" with this id.
inline std::string pong(std::string_view id) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"result":{}})";
}
/// An error reply line; `message` is written as given, so it must be JSON-escaped already.
inline std::string error_reply(std::string_view id, int code, std::string_view message) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"error":{"code":)" +
         std::to_string(code) + R"(,"message":")" + std::string(message) + "\"}}";
}
/// A "tools/call" request line; `arguments` is JSON text, left out when empty.
inline std::string call(std::string_view id, std::string_view name, std::string_view arguments) {
  std::string line = R"({"jsonrpc":"2.0","id":)" + std::string(id) +
                     R"(,"method":"tools/call","params":{"name":")" + std::string(name) + "\"";
  if (!arguments.empty()) line += R"(,"arguments":)" + std::string(arguments);
  return line + "}}";
}
/// The reply line of a successful tool call whose text, JSON-escaped, is `escaped_text`.
inline std::string text_result(std::string_view id, std::string_view escaped_text) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"result":{"content":[{"type":"text","text":")" + std::string(escaped_text) +
         R"("}],"isError":false}})";
}

/// The path of the tracker's project list. Routes here name paths only, so that any query
/// matches: which targets the binary composes is the tracker client's affair, pinned in its tests;
/// these tests check the replies.
inline const std::string projects_path = "/api/admin/projects";

/// A fake tracker and a corvane child configured for it, silent on standard error unless the
/// environment says otherwise.
class Session {
 public:
  /// Starts the child with the base URL of the tracker, a token, CORVANE_LOG empty and NO_COLOR
  /// "1", then `extra` (a later entry of the same name wins in the child).
  explicit Session(const Environment& extra = {},
                   ChildProcess::Output output = ChildProcess::Output::piped)
      : child(corvane_command(), environment(tracker.base_url(), extra), output) {}

  /// Writes `line` and a line feed.
  void send(std::string_view line) { child.write(std::string(line) + "\n"); }

  /// Performs the handshake with id 0 and version "2025-11-25"; false (and a test failure) when
  /// the reply is not the identity.
  bool initialize() {
    send(initialize_request("0", "2025-11-25"));
    const std::string reply = child.read_line().value_or("none");
    EXPECT_EQ(reply, initialize_reply("0", "2025-11-25"));
    return reply == initialize_reply("0", "2025-11-25");
  }

  /// Waits until the tracker has read `count` requests (a hang fails at the guard).
  void wait_for_tracker_requests(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tracker.requests().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the tracker did not get " << count << " requests";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  test_support::FakeTracker tracker;
  ChildProcess child;

 private:
  static Environment environment(const std::string& base_url, const Environment& extra) {
    Environment env = {{"YOUTRACK_BASE_URL", base_url},
                       {"YOUTRACK_TOKEN", "e2e-token"},
                       {"CORVANE_LOG", ""},
                       {"NO_COLOR", "1"}};
    for (const auto& entry : extra) {
      std::erase_if(env, [&](const auto& e) { return e.first == entry.first; });
      env.push_back(entry);
    }
    return env;
  }
};

}  // namespace corvane_e2e
