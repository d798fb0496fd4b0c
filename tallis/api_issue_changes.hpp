// tallis/api_issue_changes.hpp - calls that change issues: create, update, delete, commands and
// sprint assignment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>

#include "tallis/client.hpp"
#include "tallis/client_error.hpp"
#include "tallis/records.hpp"

namespace tallis {

/// The input of an issue creation; texts are sent untrimmed except the Type and Assignee values.
struct NewIssue {
  std::string project_short_name{};
  std::string summary{};
  std::string description{};                // empty when the caller has none; then not sent
  std::optional<std::string> issue_type{};  // a "Type" custom field when given and not blank
  std::optional<std::string> assignee{};    // an "Assignee" custom field when given and not blank
};

/// Creates the issue in the project with that short name and returns the tracker's answer; fails
/// before any request with "summary is required" or then "project short name is required" (blank
/// texts), then as `resolve_project_id` does, then with the POST's request error.
asio::awaitable<ClientResult<Issue>> create_issue(const TrackerClient& client, NewIssue issue);

/// Sends the given summary and description (an empty text counts as given; neither given sends
/// the empty object) and returns the updated issue; fails with the POST's request error.
asio::awaitable<ClientResult<Issue>> update_issue(const TrackerClient& client, std::string issue_id,
                                                  std::optional<std::string> summary,
                                                  std::optional<std::string> description);

/// Deletes the issue with one DELETE; fails with the request error.
asio::awaitable<ClientResult<void>> delete_issue(const TrackerClient& client, std::string issue_id);

/// Applies the command text to the issues, in their order, with one POST and no checks (an empty
/// command or list is sent as it is); fails with the request error.
asio::awaitable<ClientResult<void>> apply_command(const TrackerClient& client,
                                                  std::vector<std::string> issue_ids,
                                                  std::string command);

/// `apply_command` for one issue.
asio::awaitable<ClientResult<void>> apply_command_to_issue(const TrackerClient& client,
                                                           std::string issue_id,
                                                           std::string command);

/// Puts the issues on the sprint with the command "Board {board_name} {sprint_name}" (names
/// untrimmed, nothing looked up); fails before any request with "board name is required", then
/// "sprint name is required" (blank names), then "at least one issue id is required", then as
/// `apply_command` does.
asio::awaitable<ClientResult<void>> set_issue_sprint(const TrackerClient& client,
                                                     std::vector<std::string> issue_ids,
                                                     std::string board_name,
                                                     std::string sprint_name);

}  // namespace tallis
