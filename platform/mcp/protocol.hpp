// platform/mcp/protocol.hpp - what the MCP service hands its request handler and takes back.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/json/value.hpp"

namespace platform::mcp {

/// A JSON-RPC request id: an integer that fits i64, or a string; replies echo it in its type.
using RequestId = std::variant<std::int64_t, std::string>;

/// The error member of a reply: code, message and optional data (written after "message").
struct ErrorData {
  std::int32_t code = 0;
  std::string message;
  std::optional<json::Value> data;
};

/// A result object already written as compact JSON; the service embeds it into the reply as is.
struct RawJson {
  std::string text;
};

/// The request methods of the protocol; a request whose params do not fit its method's shape, or
/// whose method the protocol does not define, is `custom`.
enum class Method : std::uint8_t {
  ping,
  initialize,
  completion_complete,
  logging_set_level,
  prompts_get,
  prompts_list,
  resources_list,
  resources_templates_list,
  resources_read,
  resources_subscribe,
  resources_unsubscribe,
  tools_call,
  tools_list,
  tasks_get,
  tasks_list,
  tasks_result,
  tasks_cancel,
  custom,
};

/// The params of an "initialize" request: the client's protocol version, and the params object
/// whole as the client sent it (its capabilities and client information among them).
struct InitializeParams {
  std::string protocol_version;
  json::Value client;
};

/// What the server declares it can do; only tools are served.
struct ServerCapabilities {
  bool tools = false;  // "tools":{} (no "listChanged")
};

/// The result of "initialize", written {"protocolVersion":..,"capabilities":{..},
/// "serverInfo":{"name":..,"version":..}} with "instructions" last when present.
struct InitializeResult {
  std::string protocol_version;
  ServerCapabilities capabilities;
  std::string server_name;
  std::string server_version;
  std::optional<std::string> instructions;
};

/// The params of a "tools/call" request: the tool name as sent, and the "arguments" and "task"
/// objects, each absent when the member is missing or null.
struct CallToolParams {
  std::string name;
  std::optional<json::Value> arguments;
  std::optional<json::Value> task;
};

/// A successful "tools/call" result: one text item, "isError" false, nothing else.
struct CallToolResult {
  std::string text;
};

/// What a tool call yields: its result, or the error of its reply.
using CallToolOutcome = std::expected<CallToolResult, ErrorData>;

/// A request of any other method: its method, the method text as received, and its params (null
/// when absent).
struct Request {
  Method method = Method::custom;
  std::string method_name;
  json::Value params;
};

/// Handed to the handler with each tool call. The cancellation flag is raised by
/// "notifications/cancelled"; nothing is obliged to look at it.
struct RequestContext {
  RequestId id;
  std::shared_ptr<std::atomic<bool>> cancelled;
};

/// The server side of the protocol. Called concurrently from many tasks on any worker thread;
/// "initialize" also from the task that runs the handshake.
class Handler {
 public:
  virtual ~Handler() = default;
  /// Answers "initialize", the handshake's and any later one. Never fails.
  virtual InitializeResult initialize(InitializeParams params) = 0;
  /// Runs one "tools/call" whose params fit the method.
  virtual asio::awaitable<CallToolOutcome> call_tool(CallToolParams params,
                                                     RequestContext context) = 0;
  /// Answers every other request at once: a result object or an error.
  virtual std::expected<RawJson, ErrorData> answer(Request request) = 0;
};

}  // namespace platform::mcp
