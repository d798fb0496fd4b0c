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

// An optional object member: absent for a missing or null value.
std::optional<json::Value> take_optional(json::Value* member) {
  if (member == nullptr || member->is_null()) return std::nullopt;
  return std::move(*member);
}

}  // namespace

mcp::RawJson to_raw_json(const InitializeResult& result) {
  mcp::RawJson out;
  out.text = "{\"protocolVersion\":";
  json::append_quoted(out.text, result.protocol_version);
  out.text += ",\"capabilities\":{\"tools\":{}},\"serverInfo\":{\"name\":";
  json::append_quoted(out.text, result.server_name);
  out.text += ",\"version\":";
  json::append_quoted(out.text, result.server_version);
  out.text += "},\"instructions\":";
  json::append_quoted(out.text, result.instructions);
  out.text += '}';
  return out;
}

std::optional<CallToolParams> read_call_tool_params(json::Value params) {
  json::Value* name = params.find("name");
  if (name == nullptr || name->as_string() == nullptr) return std::nullopt;
  json::Value* arguments = params.find("arguments");
  json::Value* task = params.find("task");
  const auto fits = [](const json::Value* v) {
    return v == nullptr || v->is_null() || v->as_object() != nullptr;
  };
  if (!fits(arguments) || !fits(task)) return std::nullopt;
  return CallToolParams{std::move(*name->as_string()), take_optional(arguments),
                        take_optional(task)};
}

TrackerServer::TrackerServer(std::shared_ptr<const tallis::TrackerClient> client,
                             ToolCatalogue catalogue)
    : client_(std::move(client)), catalogue_(std::move(catalogue)) {}

TrackerServer::~TrackerServer() {
  delete client_params_.load();
}

InitializeResult TrackerServer::get_info() {
  return InitializeResult{protocol_version, "corvane", "0.1.0", server_instructions};
}

InitializeResult TrackerServer::initialize(json::Value client_params,
                                           const mcp::RequestContext& /*context*/) {
  if (client_params_.load() == nullptr) {
    auto stored = std::make_unique<json::Value>(std::move(client_params));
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

asio::awaitable<Reply> TrackerServer::call_tool(CallToolParams params,
                                                mcp::RequestContext context) const {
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
  if (!result) co_return std::unexpected(std::move(result).error());
  co_return to_raw_json(*result);
}

// Every method but tools/call: answered at once, without awaiting anything.
Reply TrackerServer::answer_at_once(mcp::Request request, const mcp::RequestContext& context) {
  switch (request.method) {
    case mcp::Method::ping:
      return raw("{}");
    case mcp::Method::initialize:
      return to_raw_json(initialize(std::move(request.params), context));
    case mcp::Method::tools_list:
      return list_tools(context);
    case mcp::Method::completion_complete:
      return raw("{\"completion\":{\"values\":[]}}");
    case mcp::Method::prompts_list:
      return raw("{\"prompts\":[]}");
    case mcp::Method::resources_list:
      return raw("{\"resources\":[]}");
    case mcp::Method::resources_templates_list:
      return raw("{\"resourceTemplates\":[]}");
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

asio::awaitable<Reply> TrackerServer::handle_request(mcp::Request request,
                                                     mcp::RequestContext context) {
  if (request.method == mcp::Method::tools_call) {
    // The service sorts only fitting params under tools/call; should others come, they are
    // answered as a request this server does not serve.
    std::optional<CallToolParams> params = read_call_tool_params(std::move(request.params));
    if (params) {
      Reply reply = co_await call_tool(std::move(*params), std::move(context));
      co_return reply;
    }
    request.method = mcp::Method::custom;
  }
  co_return answer_at_once(std::move(request), context);
}

}  // namespace corvane
