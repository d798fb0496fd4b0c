// src/server.hpp - the TrackerServer: identity, instructions, tools, and its table of MCP methods.
#pragma once

#include <asio.hpp>
#include <memory>
#include <string_view>

#include "platform/mcp/handler.hpp"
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

/// The server side of MCP: identity, instructions, the tool list and tool calls. The client and
/// the catalogue are read-only after start-up, and it keeps no other state, so every request
/// task on any thread shares it.
class TrackerServer final {
 public:
  /// A server whose tools call the tracker through `client` (not null).
  TrackerServer(std::shared_ptr<const tallis::TrackerClient> client, ToolCatalogue catalogue);
  TrackerServer(const TrackerServer&) = delete;
  TrackerServer& operator=(const TrackerServer&) = delete;

  /// The server identity: `corvane` 0.1.0, protocol version "2025-11-25", capabilities
  /// {"tools":{}}, the instructions.
  [[nodiscard]] static platform::mcp::InitializeResult get_info();

  /// Answers "initialize", the handshake's and any later one, with `get_info()`. Never fails.
  [[nodiscard]] platform::mcp::InitializeResult initialize(
      const platform::mcp::InitializeParams& params) const;

  /// The catalogue's tools, whatever the cursor.
  [[nodiscard]] platform::mcp::ListToolsResult list_tools(
      platform::mcp::PaginatedParams params) const;

  /// Runs one tool call after its checks, in order: a known tool called with a task (-32602 "Tool
  /// does not support task-based invocation"); an unknown tool called with a task (-32603 "Task
  /// processing not implemented", after an INFO event); an unknown tool (-32602 "tool not
  /// found"). Otherwise the tool's launcher reads the arguments and the body runs when the result
  /// is awaited.
  [[nodiscard]] asio::awaitable<ToolResult> call_tool(platform::mcp::CallToolParams params,
                                                      platform::mcp::RequestContext context) const;

 private:
  std::shared_ptr<const tallis::TrackerClient> client_;
  const ToolCatalogue catalogue_;
};

/// The methods `server` answers, one row each: "ping" (the empty result), "initialize",
/// "tools/list", "tools/call", "completion/complete" (an empty completion), "prompts/list",
/// "resources/list" and "resources/templates/list" (empty lists). The service answers every
/// other request, and one whose params do not fit its method, with -32601 and the method text.
[[nodiscard]] std::shared_ptr<const platform::mcp::MethodTable> method_table(
    std::shared_ptr<const TrackerServer> server);

}  // namespace corvane
