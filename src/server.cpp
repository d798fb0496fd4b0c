// src/server.cpp - the TrackerServer.
#include "src/server.hpp"

#include <utility>

#include "platform/log/log.hpp"

namespace corvane {

namespace mcp = platform::mcp;
namespace json = platform::json;

namespace {

using Reply = std::expected<mcp::RawJson, ProtocolError>;

mcp::RawJson raw(std::string_view text) {
  return mcp::RawJson{std::string(text)};
}

ProtocolError error(std::int32_t code, std::string message) {
  return ProtocolError{code, std::move(message), std::nullopt};
}

}  // namespace

TrackerServer::TrackerServer(std::shared_ptr<const tallis::TrackerClient> client,
                             ToolCatalogue catalogue)
    : client_(std::move(client)), catalogue_(std::move(catalogue)) {}

TrackerServer::~TrackerServer() {
  delete client_params_.load();
}

mcp::InitializeResult TrackerServer::get_info() {
  return mcp::InitializeResult{std::string(protocol_version),
                               mcp::ServerCapabilities{.tools = true}, "corvane", "0.1.0",
                               std::string(server_instructions)};
}

mcp::InitializeResult TrackerServer::initialize(mcp::InitializeParams params) {
  if (client_params_.load() == nullptr) {
    auto stored = std::make_unique<json::Value>(std::move(params.client));
    json::Value* expected = nullptr;
    if (client_params_.compare_exchange_strong(expected, stored.get())) stored.release();
  }
  return get_info();
}

const json::Value* TrackerServer::client_params() const {
  return client_params_.load();
}

// Not a coroutine: the launcher reads the arguments at once, and the body it returns is the very
// computation the service awaits.
asio::awaitable<ToolResult> TrackerServer::call_tool(mcp::CallToolParams params,
                                                     mcp::RequestContext /*context*/) {
  const Tool* tool = catalogue_.find(params.name);
  // No tool of this server can be run as a task.
  if (params.task) {
    if (tool != nullptr) {
      return ready(error(-32602, "Tool does not support task-based invocation"));
    }
    platform::log::emit(platform::log::Level::info, task_log_target,
                        "Enqueueing task for tool call: " + params.name);
    return ready(error(-32603, "Task processing not implemented"));
  }
  if (tool == nullptr) return ready(error(-32602, "tool not found"));
  return tool->launcher(ToolCallContext{std::move(params.arguments), *client_});
}

Reply TrackerServer::answer(mcp::Request request) {
  switch (request.method) {
    case mcp::Method::ping:
      return raw("{}");
    case mcp::Method::tools_list:
      return raw(catalogue_.list_result());
    case mcp::Method::completion_complete:
      return raw("{\"completion\":{\"values\":[]}}");
    case mcp::Method::prompts_list:
      return raw("{\"prompts\":[]}");
    case mcp::Method::resources_list:
      return raw("{\"resources\":[]}");
    case mcp::Method::resources_templates_list:
      return raw("{\"resourceTemplates\":[]}");
    // "initialize" and "tools/call" come to their own entry points.
    case mcp::Method::initialize:
    case mcp::Method::tools_call:
    case mcp::Method::logging_set_level:
    case mcp::Method::prompts_get:
    case mcp::Method::resources_read:
    case mcp::Method::resources_subscribe:
    case mcp::Method::resources_unsubscribe:
    case mcp::Method::tasks_get:
    case mcp::Method::tasks_list:
    case mcp::Method::tasks_result:
    case mcp::Method::tasks_cancel:
    case mcp::Method::custom:
      break;
  }
  return std::unexpected(error(-32601, std::move(request.method_name)));
}

}  // namespace corvane
