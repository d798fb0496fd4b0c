// src/tools/issues.cpp - bodies of the issue, history and field tools.
#include "src/tools/issues.hpp"

#include <string>
#include <utility>
#include <vector>

#include "src/tools/outcome.hpp"
#include "tallis/api_issues.hpp"

namespace corvane::tools::issues {
namespace {

// The tracker answers an activity request without categories with no history at all, and the tool
// takes none from its caller, so it always asks for every kind of change an issue records.
std::vector<std::string> default_activity_categories() {
  // Fourteen category names; a new vector is built on every call, and each name is sent as
  // written, so adding or misspelling one changes every activities request.
  return {"CustomFieldCategory",  "SummaryCategory",       "DescriptionCategory",
          "IssueCreatedCategory", "IssueResolvedCategory", "CommentsCategory",
          "AttachmentsCategory",  "LinksCategory",         "TagsCategory",
          "SprintCategory",       "ProjectCategory",       "IssueVisibilityCategory",
          "WorkItemCategory",     "VcsChangeCategory"};
}

}  // namespace

// Paging is done by the client call through top and skip; this body only supplies defaults.
asio::awaitable<ToolResult> search_issues(SearchIssuesArgs args,
                                          const tallis::TrackerClient& client) {
  // An absent query becomes the empty string; top and skip stay optional. Example: skip 20 and top
  // 10 asks for issues 21 to 30 of the result.
  auto issues = co_await tallis::search_issues(
      client, std::move(args.query).value_or(std::string()), args.top, args.skip);
  co_return print_result(issues);
}

asio::awaitable<ToolResult> get_issue(GetIssueArgs args, const tallis::TrackerClient& client) {
  // The whole detail, comments and warnings included, is printed; list_comments makes the same
  // call but keeps only the comments.
  auto detail = co_await tallis::get_issue_detail(client, std::move(args.issue_id));
  co_return print_result(detail);
}

asio::awaitable<ToolResult> create_issue(CreateIssueArgs args,
                                         const tallis::TrackerClient& client) {
  // Only description is defaulted, to the empty string; issue_type and assignee go into NewIssue
  // as optionals, so absent ones are left unset by this body.
  tallis::NewIssue issue{
      .project_short_name = std::move(args.project_short_name),
      .summary = std::move(args.summary),
      .description = std::move(args.description).value_or(std::string()),
      .issue_type = std::move(args.issue_type),
      .assignee = std::move(args.assignee),
  };
  auto created = co_await tallis::create_issue(client, std::move(issue));
  co_return print_result(created);
}

asio::awaitable<ToolResult> update_issue(UpdateIssueArgs args,
                                         const tallis::TrackerClient& client) {
  // Either summary or description may be absent; both are handed on unchanged.
  auto updated = co_await tallis::update_issue(
      client, std::move(args.issue_id), std::move(args.summary), std::move(args.description));
  co_return print_result(updated);
}

asio::awaitable<ToolResult> delete_issue(DeleteIssueArgs args,
                                         const tallis::TrackerClient& client) {
  // issue_id is passed as an lvalue so it survives for the acknowledgement.
  auto deleted = co_await tallis::delete_issue(client, args.issue_id);
  if (!deleted) co_return std::unexpected(to_protocol_error(deleted.error()));
  co_return to_pretty_json_text(DeleteIssueAck{.deleted_issue_id = std::move(args.issue_id)});
}

asio::awaitable<ToolResult> apply_command(ApplyCommandArgs args,
                                          const tallis::TrackerClient& client) {
  // Both strings are passed as lvalues because both are echoed back; the command text is not
  // parsed or checked here.
  auto applied = co_await tallis::apply_command_to_issue(client, args.issue_id, args.command);
  if (!applied) co_return std::unexpected(to_protocol_error(applied.error()));
  // The acknowledgement repeats the inputs, not the resulting field values; get_issue shows the
  // state after the command.
  co_return to_pretty_json_text(
      ApplyCommandAck{.issue_id = std::move(args.issue_id), .command = std::move(args.command)});
}

asio::awaitable<ToolResult> get_issue_activities(ActivitiesArgs args,
                                                 const tallis::TrackerClient& client) {
  // value_or replaces only an absent limit, so no limit asks for at most 100 entries, while an
  // explicit 0 is passed on as 0.
  auto activities = co_await tallis::get_issue_activities(
      client, std::move(args.issue_id), default_activity_categories(), args.limit.value_or(100));
  co_return print_result(activities);
}

asio::awaitable<ToolResult> list_issue_custom_fields(IssueIdArgs args,
                                                     const tallis::TrackerClient& client) {
  // Prints the issue's custom fields or the client error.
  auto fields = co_await tallis::list_custom_fields(client, std::move(args.issue_id));
  co_return print_result(fields);
}

asio::awaitable<ToolResult> list_issue_attachments(IssueIdArgs args,
                                                   const tallis::TrackerClient& client) {
  // Prints the attachment list or the client error.
  auto attachments = co_await tallis::list_attachments(client, std::move(args.issue_id));
  co_return print_result(attachments);
}

// The argument record is empty and unnamed; the call depends only on the client.
asio::awaitable<ToolResult> list_link_types(NoArgs, const tallis::TrackerClient& client) {
  auto link_types = co_await tallis::list_link_types(client);
  co_return print_result(link_types);
}

}  // namespace corvane::tools::issues
