// src/tools/pending_issues.cpp - placeholder bodies until the real ones replace this file.
#include "src/tools/issues.hpp"

namespace corvane::tools::issues {

// Fails on every call without contacting the tracker: arguments and client are unnamed and
// ignored, and the error carries code -32603, a message naming search_issues, and an empty third
// member.
asio::awaitable<ToolOutcome> search_issues(SearchIssuesArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: search_issues", {}});
}
// The same failing answer, naming get_issue.
asio::awaitable<ToolOutcome> get_issue(GetIssueArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: get_issue", {}});
}
// The same failing answer, naming create_issue; no issue is created.
asio::awaitable<ToolOutcome> create_issue(CreateIssueArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: create_issue", {}});
}
// The same failing answer, naming update_issue.
asio::awaitable<ToolOutcome> update_issue(UpdateIssueArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: update_issue", {}});
}
// The same failing answer, naming delete_issue.
asio::awaitable<ToolOutcome> delete_issue(DeleteIssueArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: delete_issue", {}});
}
// The same failing answer, naming apply_command; the command is not sent.
asio::awaitable<ToolOutcome> apply_command(ApplyCommandArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: apply_command", {}});
}
// The same failing answer, naming get_issue_activities.
asio::awaitable<ToolOutcome> get_issue_activities(ActivitiesArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(
      ProtocolError{-32603, "tool body not built yet: get_issue_activities", {}});
}
// The same failing answer, naming list_issue_custom_fields.
asio::awaitable<ToolOutcome> list_issue_custom_fields(IssueIdArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(
      ProtocolError{-32603, "tool body not built yet: list_issue_custom_fields", {}});
}
// The same failing answer, naming list_issue_attachments.
asio::awaitable<ToolOutcome> list_issue_attachments(IssueIdArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(
      ProtocolError{-32603, "tool body not built yet: list_issue_attachments", {}});
}
// The same failing answer, naming list_link_types.
asio::awaitable<ToolOutcome> list_link_types(NoArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: list_link_types", {}});
}

}  // namespace corvane::tools::issues
