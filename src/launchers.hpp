// src/launchers.hpp - one launcher per tool: read the argument record, then start the body.
#pragma once

#include <asio.hpp>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "platform/json/value.hpp"
#include "platform/mcp/protocol.hpp"
#include "src/arguments.hpp"
#include "src/results.hpp"
#include "src/tools/articles.hpp"
#include "src/tools/issues.hpp"
#include "src/tools/projects.hpp"

namespace tallis {
class TrackerClient;
}

namespace corvane {

class TrackerServer;

/// What call_tool hands a launcher, by value: the launcher owns it and releases it once the
/// record is read. `arguments` is absent for a missing or null `arguments`; `task` is always
/// absent here; `server` outlives the call.
struct ToolCallContext {
  platform::mcp::RequestContext request;
  std::string tool_name;
  std::optional<platform::json::Value> arguments;
  std::optional<platform::json::Value> task;
  const TrackerServer* server = nullptr;
};

/// A stateless launcher: reads its record when called and returns the call's pending result.
using Launcher = asio::awaitable<CallResult> (*)(ToolCallContext);

/// A tool body: the record and the shared client in, the outcome out.
template <class R>
using ToolBody = asio::awaitable<ToolOutcome> (*)(R, const tallis::TrackerClient&);

/// Takes the arguments out of the context and reads record R; a misfit becomes code -32602
/// "failed to deserialize parameters: {reader's message}", no data.
template <ArgumentRecord R>
[[nodiscard]] std::expected<R, ProtocolError> read_tool_arguments(ToolCallContext& context) {
  auto record = read_argument_record<R>(std::move(context.arguments));
  context.arguments.reset();
  if (!record) {
    return std::unexpected(
        ProtocolError{-32602, "failed to deserialize parameters: " + record.error(), {}});
  }
  return std::move(*record);
}

/// The shared reader of `ProjectRefArgs` (get_project, list_project_states,
/// list_project_vcs_processors).
[[nodiscard]] std::expected<tools::projects::ProjectRefArgs, ProtocolError> read_project_ref_args(
    ToolCallContext& context);
/// The shared reader of `IssueIdArgs` (list_issue_custom_fields, list_issue_attachments).
[[nodiscard]] std::expected<tools::issues::IssueIdArgs, ProtocolError> read_issue_id_args(
    ToolCallContext& context);
/// The shared reader of `ArticleIdArgs` (get_article, delete_article).
[[nodiscard]] std::expected<tools::articles::ArticleIdArgs, ProtocolError> read_article_id_args(
    ToolCallContext& context);

namespace launch_internal {

/// The server's client (the server is complete only in launchers.cpp).
const tallis::TrackerClient& client_of(const TrackerServer& server);
/// A result that is complete from the start.
asio::awaitable<CallResult> ready(ProtocolError error);
/// Awaits the body and turns its outcome into the call result.
asio::awaitable<CallResult> finish(asio::awaitable<ToolOutcome> body);

}  // namespace launch_internal

/// Starts `body` with a read record, or answers the reading failure at once. The body's pending
/// computation is created here (none of its code runs yet) from the record and the client, so
/// nothing of the context but the server reaches it.
template <class R>
[[nodiscard]] asio::awaitable<CallResult> start_body(std::expected<R, ProtocolError> record,
                                                     const TrackerServer& server,
                                                     ToolBody<R> body) {
  if (!record) return launch_internal::ready(std::move(record).error());
  return launch_internal::finish(body(std::move(*record), launch_internal::client_of(server)));
}

/// The launcher of a tool whose record is read by the common rules.
template <ArgumentRecord R>
[[nodiscard]] asio::awaitable<CallResult> launch_with(ToolCallContext context, ToolBody<R> body) {
  auto record = read_tool_arguments<R>(context);
  return start_body<R>(std::move(record), *context.server, body);
}

/// The launchers, one per tool, in registration order: each reads its record from the context
/// before anything is awaited and returns the pending result (complete at once on a misfit).
asio::awaitable<CallResult> launch_search_issues(ToolCallContext context);
asio::awaitable<CallResult> launch_get_issue(ToolCallContext context);
asio::awaitable<CallResult> launch_create_issue(ToolCallContext context);
asio::awaitable<CallResult> launch_update_issue(ToolCallContext context);
asio::awaitable<CallResult> launch_delete_issue(ToolCallContext context);
asio::awaitable<CallResult> launch_apply_command(ToolCallContext context);
asio::awaitable<CallResult> launch_get_issue_activities(ToolCallContext context);
asio::awaitable<CallResult> launch_list_issue_custom_fields(ToolCallContext context);
asio::awaitable<CallResult> launch_list_issue_attachments(ToolCallContext context);
asio::awaitable<CallResult> launch_list_link_types(ToolCallContext context);
asio::awaitable<CallResult> launch_list_comments(ToolCallContext context);
asio::awaitable<CallResult> launch_add_comment(ToolCallContext context);
asio::awaitable<CallResult> launch_list_work_items(ToolCallContext context);
asio::awaitable<CallResult> launch_add_work_item(ToolCallContext context);
asio::awaitable<CallResult> launch_delete_work_item(ToolCallContext context);
asio::awaitable<CallResult> launch_list_projects(ToolCallContext context);
asio::awaitable<CallResult> launch_get_project(ToolCallContext context);
asio::awaitable<CallResult> launch_list_project_states(ToolCallContext context);
asio::awaitable<CallResult> launch_list_project_vcs_processors(ToolCallContext context);
asio::awaitable<CallResult> launch_list_articles(ToolCallContext context);
asio::awaitable<CallResult> launch_get_article(ToolCallContext context);
asio::awaitable<CallResult> launch_create_article(ToolCallContext context);
asio::awaitable<CallResult> launch_update_article(ToolCallContext context);
asio::awaitable<CallResult> launch_delete_article(ToolCallContext context);
asio::awaitable<CallResult> launch_list_boards(ToolCallContext context);
asio::awaitable<CallResult> launch_list_sprints(ToolCallContext context);
asio::awaitable<CallResult> launch_set_issue_sprint(ToolCallContext context);
asio::awaitable<CallResult> launch_get_current_user(ToolCallContext context);
asio::awaitable<CallResult> launch_list_users(ToolCallContext context);
asio::awaitable<CallResult> launch_get_user(ToolCallContext context);

}  // namespace corvane
