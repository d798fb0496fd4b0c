// src/launchers.cpp - the 30 launchers and the shared readers.
#include "src/launchers.hpp"

#include <utility>

#include "src/server.hpp"
#include "src/tools/agile.hpp"
#include "src/tools/comments.hpp"
#include "src/tools/users.hpp"
#include "src/tools/work_items.hpp"

namespace corvane {

namespace launch_internal {

// Defined here because src/server.hpp makes TrackerServer complete, so the header's templates can
// reach the client without that include.
const tallis::TrackerClient& client_of(const TrackerServer& server) {
  return server.client();
}

// This coroutine completes with the error when first awaited. No tracker request is made.
asio::awaitable<CallResult> ready(ProtocolError error) {
  co_return std::unexpected(std::move(error));
}

// The body stays lazy until this frame awaits it. Its ToolOutcome is then converted by
// to_call_result, so every launcher yields a CallResult.
asio::awaitable<CallResult> finish(asio::awaitable<ToolOutcome> body) {
  ToolOutcome outcome = co_await std::move(body);
  co_return to_call_result(std::move(outcome));
}

}  // namespace launch_internal

namespace {

namespace issues = tools::issues;
namespace comments = tools::comments;
namespace work_items = tools::work_items;
namespace projects = tools::projects;
namespace articles = tools::articles;
namespace agile = tools::agile;
namespace users = tools::users;

}  // namespace

// Defining the readers out of line keeps one instantiation of read_tool_arguments per shared
// record type. read_tool_arguments moves `arguments` out of the context and resets it, so a second
// read would see none.
std::expected<projects::ProjectRefArgs, ProtocolError> read_project_ref_args(
    ToolCallContext& context) {
  return read_tool_arguments<projects::ProjectRefArgs>(context);
}

std::expected<issues::IssueIdArgs, ProtocolError> read_issue_id_args(ToolCallContext& context) {
  return read_tool_arguments<issues::IssueIdArgs>(context);
}

std::expected<articles::ArticleIdArgs, ProtocolError> read_article_id_args(
    ToolCallContext& context) {
  return read_tool_arguments<articles::ArticleIdArgs>(context);
}

// Every launcher returns without co_await, so reading the record happens during the call itself.
// Only the record and the client move into the body's frame, and the context dies when the
// launcher returns.
asio::awaitable<CallResult> launch_search_issues(ToolCallContext context) {
  return launch_with<issues::SearchIssuesArgs>(std::move(context), &issues::search_issues);
}
asio::awaitable<CallResult> launch_get_issue(ToolCallContext context) {
  return launch_with<issues::GetIssueArgs>(std::move(context), &issues::get_issue);
}
asio::awaitable<CallResult> launch_create_issue(ToolCallContext context) {
  return launch_with<issues::CreateIssueArgs>(std::move(context), &issues::create_issue);
}
asio::awaitable<CallResult> launch_update_issue(ToolCallContext context) {
  return launch_with<issues::UpdateIssueArgs>(std::move(context), &issues::update_issue);
}
asio::awaitable<CallResult> launch_delete_issue(ToolCallContext context) {
  return launch_with<issues::DeleteIssueArgs>(std::move(context), &issues::delete_issue);
}
asio::awaitable<CallResult> launch_apply_command(ToolCallContext context) {
  return launch_with<issues::ApplyCommandArgs>(std::move(context), &issues::apply_command);
}
asio::awaitable<CallResult> launch_get_issue_activities(ToolCallContext context) {
  return launch_with<issues::ActivitiesArgs>(std::move(context), &issues::get_issue_activities);
}
// Behaves like launch_with, but goes through the shared IssueIdArgs reader. It dereferences
// context.server, which must be set, since the field defaults to null.
asio::awaitable<CallResult> launch_list_issue_custom_fields(ToolCallContext context) {
  auto record = read_issue_id_args(context);
  return start_body<issues::IssueIdArgs>(std::move(record), *context.server,
                                         &issues::list_issue_custom_fields);
}
asio::awaitable<CallResult> launch_list_issue_attachments(ToolCallContext context) {
  // Each call reads its own record, even though list_issue_custom_fields uses the same reader and
  // record type.
  auto record = read_issue_id_args(context);
  return start_body<issues::IssueIdArgs>(std::move(record), *context.server,
                                         &issues::list_issue_attachments);
}
asio::awaitable<CallResult> launch_list_link_types(ToolCallContext context) {
  return launch_with<issues::NoArgs>(std::move(context), &issues::list_link_types);
}
asio::awaitable<CallResult> launch_list_comments(ToolCallContext context) {
  return launch_with<comments::ListCommentsArgs>(std::move(context), &comments::list_comments);
}
asio::awaitable<CallResult> launch_add_comment(ToolCallContext context) {
  return launch_with<comments::AddCommentArgs>(std::move(context), &comments::add_comment);
}
asio::awaitable<CallResult> launch_list_work_items(ToolCallContext context) {
  return launch_with<work_items::ListWorkItemsArgs>(std::move(context),
                                                    &work_items::list_work_items);
}
asio::awaitable<CallResult> launch_add_work_item(ToolCallContext context) {
  return launch_with<work_items::AddWorkItemArgs>(std::move(context), &work_items::add_work_item);
}
asio::awaitable<CallResult> launch_delete_work_item(ToolCallContext context) {
  return launch_with<work_items::DeleteWorkItemArgs>(std::move(context),
                                                     &work_items::delete_work_item);
}
asio::awaitable<CallResult> launch_list_projects(ToolCallContext context) {
  return launch_with<projects::NoArgs>(std::move(context), &projects::list_projects);
}
// A misfit here comes back from start_body at once as the -32602 error, and get_project is never
// called.
asio::awaitable<CallResult> launch_get_project(ToolCallContext context) {
  auto record = read_project_ref_args(context);
  return start_body<projects::ProjectRefArgs>(std::move(record), *context.server,
                                              &projects::get_project);
}
asio::awaitable<CallResult> launch_list_project_states(ToolCallContext context) {
  auto record = read_project_ref_args(context);
  return start_body<projects::ProjectRefArgs>(std::move(record), *context.server,
                                              &projects::list_project_states);
}
asio::awaitable<CallResult> launch_list_project_vcs_processors(ToolCallContext context) {
  auto record = read_project_ref_args(context);
  return start_body<projects::ProjectRefArgs>(std::move(record), *context.server,
                                              &projects::list_project_vcs_processors);
}
asio::awaitable<CallResult> launch_list_articles(ToolCallContext context) {
  return launch_with<articles::ListArticlesArgs>(std::move(context), &articles::list_articles);
}
// get_article and delete_article read through the same ArticleIdArgs reader. They differ only in
// the body passed to start_body.
asio::awaitable<CallResult> launch_get_article(ToolCallContext context) {
  auto record = read_article_id_args(context);
  return start_body<articles::ArticleIdArgs>(std::move(record), *context.server,
                                             &articles::get_article);
}
asio::awaitable<CallResult> launch_create_article(ToolCallContext context) {
  return launch_with<articles::CreateArticleArgs>(std::move(context), &articles::create_article);
}
asio::awaitable<CallResult> launch_update_article(ToolCallContext context) {
  return launch_with<articles::UpdateArticleArgs>(std::move(context), &articles::update_article);
}
// The record is moved into start_body. The body's frame then owns it, while the context released
// its arguments during the read.
asio::awaitable<CallResult> launch_delete_article(ToolCallContext context) {
  auto record = read_article_id_args(context);
  return start_body<articles::ArticleIdArgs>(std::move(record), *context.server,
                                             &articles::delete_article);
}
// NoArgs tools still go through read_tool_arguments, so what counts as an absent or null
// `arguments` is decided by read_argument_record.
asio::awaitable<CallResult> launch_list_boards(ToolCallContext context) {
  return launch_with<agile::NoArgs>(std::move(context), &agile::list_boards);
}
asio::awaitable<CallResult> launch_list_sprints(ToolCallContext context) {
  return launch_with<agile::ListSprintsArgs>(std::move(context), &agile::list_sprints);
}
asio::awaitable<CallResult> launch_set_issue_sprint(ToolCallContext context) {
  return launch_with<agile::SetSprintArgs>(std::move(context), &agile::set_issue_sprint);
}
asio::awaitable<CallResult> launch_get_current_user(ToolCallContext context) {
  return launch_with<users::NoArgs>(std::move(context), &users::get_current_user);
}
asio::awaitable<CallResult> launch_list_users(ToolCallContext context) {
  return launch_with<users::ListUsersArgs>(std::move(context), &users::list_users);
}
// This is the last launcher, in the same order as the rows in build_tool_catalogue.
asio::awaitable<CallResult> launch_get_user(ToolCallContext context) {
  return launch_with<users::GetUserArgs>(std::move(context), &users::get_user);
}

}  // namespace corvane
