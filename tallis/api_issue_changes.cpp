// tallis/api_issue_changes.cpp - calls that change issues.
#include "tallis/api_issue_changes.hpp"

#include <string_view>
#include <utility>

#include "platform/json/value.hpp"
#include "tallis/api_issues_internal.hpp"
#include "tallis/api_projects.hpp"
#include "tallis/text.hpp"

namespace tallis {
namespace {

namespace json = platform::json;

// Begins with "?fields=" so it can be appended straight to "/api/issues" or to an issue's path;
// the answer holds the issue's readable id, summary and custom fields.
constexpr std::string_view changed_issue_fields =
    "?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,name))";

// Builds a one-member object; for example one_member("name", "Bug") gives {"name": "Bug"}.
json::Value one_member(std::string key, json::Value value) {
  json::Value object;
  object.set(std::move(key), std::move(value));
  return object;
}

// One custom field entry of a new issue: "name", "$type", "value" in this order.
json::Value custom_field(std::string name, std::string type, json::Value value) {
  json::Value field;
  field.set("name", std::move(name));
  field.set("$type", std::move(type));
  field.set("value", std::move(value));
  return field;
}

// Members go in the order project, summary, description, customFields; only project and summary
// are always present.
json::Value new_issue_body(std::string project_id, NewIssue issue) {
  json::Value body;
  body.set("project", one_member("id", std::move(project_id)));
  body.set("summary", std::move(issue.summary));
  // An empty description is left out, but one made of spaces is sent.
  if (!issue.description.empty()) body.set("description", std::move(issue.description));
  json::Array custom_fields;
  // A blank type is left out; otherwise the trimmed text becomes {"name": ...} inside a Type field
  // of $type SingleEnumIssueCustomField.
  if (issue.issue_type && !is_blank(*issue.issue_type)) {
    custom_fields.push_back(custom_field("Type", "SingleEnumIssueCustomField",
                                         one_member("name", trim_white_space(*issue.issue_type))));
  }
  // The assignee goes the same way, as {"login": ...} inside an Assignee field of $type
  // SingleUserIssueCustomField.
  if (issue.assignee && !is_blank(*issue.assignee)) {
    custom_fields.push_back(custom_field("Assignee", "SingleUserIssueCustomField",
                                         one_member("login", trim_white_space(*issue.assignee))));
  }
  // With neither type nor assignee there is no "customFields" member at all.
  if (!custom_fields.empty()) body.set("customFields", std::move(custom_fields));
  return body;
}

}  // namespace

asio::awaitable<ClientResult<Issue>> create_issue(const TrackerClient& client, NewIssue issue) {
  // Summary is checked before the project, so with both blank the error is "summary is required",
  // the reverse of create_article's order.
  if (is_blank(issue.summary))
    co_return std::unexpected(ClientError::message("summary is required"));
  if (is_blank(issue.project_short_name)) {
    co_return std::unexpected(ClientError::message("project short name is required"));
  }
  // The short name is passed without moving because the whole issue is moved into the body below.
  auto project_id = co_await resolve_project_id(client, issue.project_short_name);
  if (!project_id) co_return std::unexpected(std::move(project_id).error());
  std::string path = "/api/issues";
  path += changed_issue_fields;
  auto created = co_await client.post_json_as<Issue>(
      std::move(path), new_issue_body(std::move(*project_id), std::move(issue)));
  if (!created) co_return std::unexpected(std::move(created).error());
  co_return std::move(*created);
}

asio::awaitable<ClientResult<Issue>> update_issue(const TrackerClient& client, std::string issue_id,
                                                  std::optional<std::string> summary,
                                                  std::optional<std::string> description) {
  auto path = issue_path(issue_id, changed_issue_fields);
  if (!path) co_return std::unexpected(std::move(path).error());
  // The body starts as an empty object, so with neither summary nor description the request still
  // goes out with {}; an empty text counts as given.
  json::Value body = json::Object{};
  if (summary) body.set("summary", std::move(*summary));
  if (description) body.set("description", std::move(*description));
  auto updated = co_await client.post_json_as<Issue>(std::move(*path), std::move(body));
  if (!updated) co_return std::unexpected(std::move(updated).error());
  co_return std::move(*updated);
}

asio::awaitable<ClientResult<void>> delete_issue(const TrackerClient& client,
                                                 std::string issue_id) {
  // An empty suffix gives the issue's bare path, with no fields query.
  auto path = issue_path(issue_id, "");
  if (!path) co_return std::unexpected(std::move(path).error());
  auto deleted = co_await client.delete_request(std::move(*path));
  if (!deleted) co_return std::unexpected(std::move(deleted).error());
  // Success carries no value; only a failure of the DELETE is reported.
  co_return ClientResult<void>{};
}

asio::awaitable<ClientResult<void>> apply_command(const TrackerClient& client,
                                                  std::vector<std::string> issue_ids,
                                                  std::string command) {
  // For ids ["A-1", "B-2"] the body is {"query": command, "issues": [{"idReadable": "A-1"},
  // {"idReadable": "B-2"}]}; an empty list is not refused here and sends an empty array.
  json::Array issues;
  issues.reserve(issue_ids.size());
  for (std::string& id : issue_ids)
    issues.push_back(one_member("idReadable", std::move(id)));
  json::Value body;
  body.set("query", std::move(command));
  body.set("issues", std::move(issues));
  // One POST applies the command to all listed issues together; the answer is only checked for
  // failure.
  auto applied = co_await client.post_json("/api/commands", std::move(body));
  if (!applied) co_return std::unexpected(std::move(applied).error());
  co_return ClientResult<void>{};
}

asio::awaitable<ClientResult<void>> apply_command_to_issue(const TrackerClient& client,
                                                           std::string issue_id,
                                                           std::string command) {
  // Wraps the single id so the same body and request as apply_command are used.
  std::vector<std::string> issue_ids;
  issue_ids.push_back(std::move(issue_id));
  auto applied = co_await apply_command(client, std::move(issue_ids), std::move(command));
  co_return applied;
}

asio::awaitable<ClientResult<void>> set_issue_sprint(const TrackerClient& client,
                                                     std::vector<std::string> issue_ids,
                                                     std::string board_name,
                                                     std::string sprint_name) {
  if (is_blank(board_name))
    co_return std::unexpected(ClientError::message("board name is required"));
  if (is_blank(sprint_name)) {
    co_return std::unexpected(ClientError::message("sprint name is required"));
  }
  if (issue_ids.empty()) {
    co_return std::unexpected(ClientError::message("at least one issue id is required"));
  }
  // Same checks and command text as the agile call, with names untrimmed: board "B" and sprint "S
  // 1" give "Board {B} {S 1}".
  std::string command = "Board {" + board_name + "} {" + sprint_name + "}";
  auto applied = co_await apply_command(client, std::move(issue_ids), std::move(command));
  co_return applied;
}

}  // namespace tallis
