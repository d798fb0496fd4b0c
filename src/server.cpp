// src/server.cpp - the TrackerServer.
#include "src/server.hpp"

#include <utility>

#include "platform/json/writer.hpp"
#include "platform/log/log.hpp"
#include "src/launchers.hpp"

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

mcp::RawJson TrackerServer::list_tools(const mcp::RequestContext& /*context*/) const {
  const ToolCatalogue catalogue = build_tool_catalogue();
  return list_tools_result(listed_tools(catalogue));
}

std::optional<Tool> TrackerServer::get_tool(std::string_view name) const {
  const ToolCatalogue catalogue = build_tool_catalogue();
  const ToolRoute* route = find_route(catalogue, name);
  if (route == nullptr) return std::nullopt;
  return route->tool;
}

asio::awaitable<CallResult> TrackerServer::call_tool(mcp::CallToolParams params,
                                                     mcp::RequestContext context) {
  const std::optional<Tool> tool = get_tool(params.name);
  if (tool) {
    const bool required = tool->execution == TaskSupport::required;
    const bool allowed = tool->execution == TaskSupport::optional || required;
    if (required && !params.task) {
      co_return std::unexpected(error(-32601, "Tool requires task-based invocation"));
    }
    if (!allowed && params.task) {
      co_return std::unexpected(error(-32602, "Tool does not support task-based invocation"));
    }
  }
  if (params.task) {
    platform::log::emit(platform::log::Level::info, task_log_target,
                        "Enqueueing task for tool call: " + params.name);
    co_return std::unexpected(error(-32603, "Task processing not implemented"));
  }
  // Held until the call is done: the launcher's pending result runs in this frame.
  const ToolCatalogue catalogue = build_tool_catalogue();
  const ToolRoute* route = find_route(catalogue, params.name);
  if (route == nullptr) co_return std::unexpected(error(-32602, "tool not found"));
  ToolCallContext call{std::move(context), std::move(params.name), std::move(params.arguments),
                       std::nullopt, this};
  CallResult result = co_await route->launcher(std::move(call));
  co_return result;
}

Reply TrackerServer::answer(mcp::Request request) {
  switch (request.method) {
    case mcp::Method::ping:
      return raw("{}");
    case mcp::Method::tools_list:
      return list_tools(mcp::RequestContext{});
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
