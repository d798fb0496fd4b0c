// src/server.cpp - the TrackerServer and its method table.
#include "src/server.hpp"

#include <utility>

#include "platform/log/log.hpp"

namespace corvane {

namespace mcp = platform::mcp;
namespace json = platform::json;

namespace {

// Builds a reply error without a data member, the only form of error the checks in call_tool
// produce.
ProtocolError error(std::int32_t code, std::string message) {
  return ProtocolError{code, std::move(message), std::nullopt};
}

}  // namespace

// Both arguments are moved in; call_tool dereferences client_ without a check, so the client must
// not be null.
TrackerServer::TrackerServer(std::shared_ptr<const tallis::TrackerClient> client,
                             ToolCatalogue catalogue)
    : client_(std::move(client)), catalogue_(std::move(catalogue)) {}

mcp::InitializeResult TrackerServer::get_info() {
  return mcp::InitializeResult{
      std::string(protocol_version), mcp::ServerCapabilities{.tools = mcp::ToolsCapability{}},
      mcp::Implementation{"corvane", "0.1.0", std::nullopt}, std::string(server_instructions)};
}

mcp::InitializeResult TrackerServer::initialize(const mcp::InitializeParams& /*params*/) const {
  return get_info();
}

// The cursor is ignored, so every request gets the catalogue's whole list.
mcp::ListToolsResult TrackerServer::list_tools(mcp::PaginatedParams /*params*/) const {
  return catalogue_.list();
}

// Not a coroutine: the launcher reads the arguments at once, and the body it returns is the very
// computation the service awaits.
asio::awaitable<ToolResult> TrackerServer::call_tool(mcp::CallToolParams params,
                                                     mcp::RequestContext /*context*/) const {
  // The look-up comes before the task check because the task branch picks its error by whether the
  // name is known: a known tool gives -32602, an unknown one -32603.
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
  // A missing arguments member leaves this empty, so the launcher sees no value rather than an
  // empty object.
  std::optional<json::Value> arguments;
  if (params.arguments) arguments = std::move(params.arguments->value);
  // The client goes by reference; the table's lambdas hold the server by shared pointer, which
  // keeps client_ alive while the table exists.
  return tool->launcher(ToolCallContext{std::move(arguments), *client_});
}

std::shared_ptr<const mcp::MethodTable> method_table(std::shared_ptr<const TrackerServer> server) {
  namespace method = mcp::method;
  // The initialize handler is given to the table's constructor, apart from the chained rows added
  // with on.
  auto table = std::make_shared<mcp::MethodTable>(
      [server](const mcp::InitializeParams& params) { return server->initialize(params); });
  table->on(method::ping, [](mcp::NoParams) { return mcp::EmptyResult{}; })
      .on(method::tools_list,
          [server](mcp::PaginatedParams params) { return server->list_tools(std::move(params)); })
      .on(method::tools_call,
          [server](mcp::CallToolParams params, mcp::RequestContext context) {
            return server->call_tool(std::move(params), std::move(context));
          })
      .on(method::completion_complete, [](mcp::CompleteParams) { return mcp::CompleteResult{}; })
      .on(method::prompts_list, [](mcp::PaginatedParams) { return mcp::ListPromptsResult{}; })
      .on(method::resources_list, [](mcp::PaginatedParams) { return mcp::ListResourcesResult{}; })
      .on(method::resources_templates_list,
          [](mcp::PaginatedParams) { return mcp::ListResourceTemplatesResult{}; });
  // Returned as a pointer to const, so no row can be added once the table is handed out.
  return table;
}

}  // namespace corvane
