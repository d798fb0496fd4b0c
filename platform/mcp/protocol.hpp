// platform/mcp/protocol.hpp - what the MCP service hands its request handler and expects back.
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

/// One request as the handler sees it: its method, the method text as received, and its params
/// (null when absent).
struct Request {
  Method method = Method::custom;
  std::string method_name;
  json::Value params;
};

/// Handed to the handler with each request. The cancellation flag is raised by
/// "notifications/cancelled"; nothing is obliged to look at it.
struct RequestContext {
  RequestId id;
  std::shared_ptr<std::atomic<bool>> cancelled;
};

/// The server side of the protocol: answers one request with a result object or an error.
/// Called concurrently from many tasks on any worker thread.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual asio::awaitable<std::expected<RawJson, ErrorData>> handle_request(
      Request request, RequestContext context) = 0;
};

}  // namespace platform::mcp
