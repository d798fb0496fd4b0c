// src/tools/issues.hpp - argument records and bodies of the issue, history and field tools.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "src/arguments.hpp"
#include "src/results.hpp"

namespace tallis {
class TrackerClient;
}

namespace corvane::tools::issues {

/// Arguments of `search_issues`; every field may be absent.
struct SearchIssuesArgs {
  std::optional<std::string> query;
  std::optional<std::uint32_t> top;
  std::optional<std::uint32_t> skip;
};
constexpr auto json_fields(const SearchIssuesArgs*) {
  return std::tuple{
      optional_text_arg("query", &SearchIssuesArgs::query,
                        "YouTrack search query, e.g. `project: PROJ State: Open #Unresolved`.\n"
                        "Defaults to all visible issues when empty."),
      optional_u32_arg("top", &SearchIssuesArgs::top, "Maximum number of issues to return."),
      optional_u32_arg("skip", &SearchIssuesArgs::skip, "Number of issues to skip (for paging).")};
}
constexpr std::string_view json_name(const SearchIssuesArgs*) {
  return "SearchIssuesArgs";
}

/// Arguments of `get_issue`.
struct GetIssueArgs {
  std::string issue_id;
};
constexpr auto json_fields(const GetIssueArgs*) {
  return std::tuple{required_text_arg("issue_id", &GetIssueArgs::issue_id, issue_id_description)};
}
constexpr std::string_view json_name(const GetIssueArgs*) {
  return "GetIssueArgs";
}

/// Arguments of `create_issue`.
struct CreateIssueArgs {
  std::string project_short_name;
  std::string summary;
  std::optional<std::string> description;
  std::optional<std::string> issue_type;
  std::optional<std::string> assignee;
};
constexpr auto json_fields(const CreateIssueArgs*) {
  return std::tuple{
      required_text_arg("project_short_name", &CreateIssueArgs::project_short_name,
                        "Project short name the issue belongs to (e.g. `PROJ`)."),
      required_text_arg("summary", &CreateIssueArgs::summary, "Issue summary (title)."),
      optional_text_arg("description", &CreateIssueArgs::description,
                        "Issue description (Markdown)."),
      optional_text_arg("issue_type", &CreateIssueArgs::issue_type,
                        "Optional issue Type (e.g. `Bug`, `Task`)."),
      optional_text_arg("assignee", &CreateIssueArgs::assignee, "Optional assignee login.")};
}
constexpr std::string_view json_name(const CreateIssueArgs*) {
  return "CreateIssueArgs";
}

/// Arguments of `update_issue`.
struct UpdateIssueArgs {
  std::string issue_id;
  std::optional<std::string> summary;
  std::optional<std::string> description;
};
constexpr auto json_fields(const UpdateIssueArgs*) {
  return std::tuple{required_text_arg("issue_id", &UpdateIssueArgs::issue_id, issue_id_description),
                    optional_text_arg("summary", &UpdateIssueArgs::summary, "New summary (title)."),
                    optional_text_arg("description", &UpdateIssueArgs::description,
                                      "New description (Markdown).")};
}
constexpr std::string_view json_name(const UpdateIssueArgs*) {
  return "UpdateIssueArgs";
}

/// Arguments of `delete_issue`.
struct DeleteIssueArgs {
  std::string issue_id;
};
constexpr auto json_fields(const DeleteIssueArgs*) {
  return std::tuple{
      required_text_arg("issue_id", &DeleteIssueArgs::issue_id, issue_id_description)};
}
constexpr std::string_view json_name(const DeleteIssueArgs*) {
  return "DeleteIssueArgs";
}

/// Arguments of `apply_command`.
struct ApplyCommandArgs {
  std::string issue_id;
  std::string command;
};
constexpr auto json_fields(const ApplyCommandArgs*) {
  return std::tuple{
      required_text_arg("issue_id", &ApplyCommandArgs::issue_id, issue_id_description),
      required_text_arg("command", &ApplyCommandArgs::command,
                        "The YouTrack command to apply, e.g. `State Fixed`, `Assignee me`,\n"
                        "`Priority Critical tag regression`, `Estimation 2h`. This is the way to\n"
                        "change state, assignee, priority, type, estimation, tags, and links.")};
}
constexpr std::string_view json_name(const ApplyCommandArgs*) {
  return "ApplyCommandArgs";
}

/// Arguments of `get_issue_activities`; an absent `limit` stands for 100.
struct ActivitiesArgs {
  std::string issue_id;
  std::optional<std::uint32_t> limit;
};
constexpr auto json_fields(const ActivitiesArgs*) {
  return std::tuple{required_text_arg("issue_id", &ActivitiesArgs::issue_id, issue_id_description),
                    optional_u32_arg("limit", &ActivitiesArgs::limit,
                                     "Maximum number of activity entries to return.")};
}
constexpr std::string_view json_name(const ActivitiesArgs*) {
  return "ActivitiesArgs";
}

/// Arguments of `list_issue_custom_fields` and `list_issue_attachments`.
struct IssueIdArgs {
  std::string issue_id;
};
constexpr auto json_fields(const IssueIdArgs*) {
  return std::tuple{required_text_arg("issue_id", &IssueIdArgs::issue_id, issue_id_description)};
}
constexpr std::string_view json_name(const IssueIdArgs*) {
  return "IssueIdArgs";
}

/// Arguments of `list_link_types`: none; every object fits.
struct NoArgs {};
constexpr auto json_fields(const NoArgs*) {
  return std::tuple{};
}
constexpr std::string_view json_name(const NoArgs*) {
  return "NoArgs";
}

/// Searches issues; an absent `query` is the empty text.
asio::awaitable<ToolResult> search_issues(SearchIssuesArgs args,
                                          const tallis::TrackerClient& client);
/// One issue with its comments, work items, sprints, links and warnings.
asio::awaitable<ToolResult> get_issue(GetIssueArgs args, const tallis::TrackerClient& client);
/// Creates an issue; an absent `description` is the empty text.
asio::awaitable<ToolResult> create_issue(CreateIssueArgs args, const tallis::TrackerClient& client);
/// Updates an issue's summary and/or description.
asio::awaitable<ToolResult> update_issue(UpdateIssueArgs args, const tallis::TrackerClient& client);
/// Deletes an issue; answers the acknowledgement with "deleted_issue_id".
asio::awaitable<ToolResult> delete_issue(DeleteIssueArgs args, const tallis::TrackerClient& client);
/// Applies a command to an issue; answers the acknowledgement with "issue_id" and "command".
asio::awaitable<ToolResult> apply_command(ApplyCommandArgs args,
                                          const tallis::TrackerClient& client);
/// An issue's activity history, asked for with a fixed list of every category of change an issue
/// records (custom fields to VCS changes); an absent `limit` is 100.
asio::awaitable<ToolResult> get_issue_activities(ActivitiesArgs args,
                                                 const tallis::TrackerClient& client);
/// An issue's custom fields with their values.
asio::awaitable<ToolResult> list_issue_custom_fields(IssueIdArgs args,
                                                     const tallis::TrackerClient& client);
/// An issue's attachments.
asio::awaitable<ToolResult> list_issue_attachments(IssueIdArgs args,
                                                   const tallis::TrackerClient& client);
/// The instance's issue link types.
asio::awaitable<ToolResult> list_link_types(NoArgs args, const tallis::TrackerClient& client);

}  // namespace corvane::tools::issues
