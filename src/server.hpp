// src/server.hpp - the TrackerServer: identity, instructions and the answer to every MCP request.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/json/value.hpp"
#include "platform/mcp/protocol.hpp"
#include "src/catalogue.hpp"
#include "src/results.hpp"

namespace tallis {
class TrackerClient;
}

namespace corvane {

/// The protocol version the server speaks; the handshake lowers it to the client's when that
/// sorts lower.
inline constexpr std::string_view protocol_version = "2025-11-25";

/// The "instructions" text of the initialize result.
inline constexpr std::string_view server_instructions =
    "corvane server. Tools to search and manage issues (get/create/update/delete, apply commands "
    "to change state/assignee/priority/tags, activity history, custom fields, attachments, link "
    "types), comments, time-tracking work items, projects (states, VCS), knowledge base "
    "articles, agile boards and sprints, and users. Configured via YOUTRACK_BASE_URL and "
    "YOUTRACK_TOKEN.";

/// The log target of the "Enqueueing task for tool call: {}" event: the MCP handler's, outside
/// `corvane`, so the default filter hides it.
inline constexpr std::string_view task_log_target = "platform::mcp::handler";

/// The value the MCP service serves. The client and the catalogue are read-only after start-up;
/// the only state is the first "initialize" params, stored once. Shared by every request task on
/// any thread.
class TrackerServer final : public platform::mcp::Handler {
 public:
  /// A server whose tools call the tracker through `client` (not null).
  TrackerServer(std::shared_ptr<const tallis::TrackerClient> client, ToolCatalogue catalogue);
  ~TrackerServer() override;
  TrackerServer(const TrackerServer&) = delete;
  TrackerServer& operator=(const TrackerServer&) = delete;

  /// The server identity: `corvane` 0.1.0, protocol version "2025-11-25", capabilities
  /// {"tools":{}}, the instructions.
  [[nodiscard]] static platform::mcp::InitializeResult get_info();

  /// Stores the client's params unless params are stored already (the first ones stay), then
  /// returns `get_info()`. Never fails.
  platform::mcp::InitializeResult initialize(platform::mcp::InitializeParams params) override;

  /// Answers every request but "initialize" and "tools/call": "ping", "completion/complete" and
  /// the list methods with their results ("tools/list" with the catalogue's list, whatever the
  /// cursor), every other method (custom ones included) with -32601 and the method text.
  std::expected<platform::mcp::RawJson, ProtocolError> answer(
      platform::mcp::Request request) override;

  /// The params of the first "initialize", or null before it.
  [[nodiscard]] const platform::json::Value* client_params() const;

  /// Runs one tool call after its checks, in order: a known tool called with a task (-32602 "Tool
  /// does not support task-based invocation"); an unknown tool called with a task (-32603 "Task
  /// processing not implemented", after an INFO event); an unknown tool (-32602 "tool not
  /// found"). Otherwise the tool's launcher reads the arguments and the body runs when the result
  /// is awaited.
  asio::awaitable<ToolResult> call_tool(platform::mcp::CallToolParams params,
                                        platform::mcp::RequestContext context) override;

 private:
  std::shared_ptr<const tallis::TrackerClient> client_;
  const ToolCatalogue catalogue_;
  // Written once by the first initialize; a compare-and-swap keeps the first one without a lock.
  std::atomic<platform::json::Value*> client_params_{nullptr};
};

}  // namespace corvane
