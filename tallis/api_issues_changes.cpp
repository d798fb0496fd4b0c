// tallis/api_issues_changes.cpp - the issue calls that change issues: create, update, delete and
// commands.
#include "tallis/api_issues.hpp"

#include <string_view>
#include <tuple>
#include <utility>

#include "platform/json/record.hpp"
#include "tallis/api_projects.hpp"
#include "tallis/text.hpp"

namespace tallis {
namespace {

namespace json = platform::json;

// Starts with "?" so it is appended straight after the path; it is the answer's shape for both
// create and update.
constexpr std::string_view changed_issue_fields =
    "?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,name))";

// The value of a custom field of a new issue: an enum value by its name or a user by login;
// exactly one of the two is set.
struct NewFieldValue {
  // Both members are omitted when empty, so a value holds only the one that is set, e.g.
  // {"name":"Bug"}.
  std::string name{};
  std::string login{};
};
// The name and field list through which platform::json writes this record; the same pair follows
// each body type below.
constexpr std::string_view json_name(const NewFieldValue*) {
  return "NewFieldValue";
}
constexpr auto json_fields(const NewFieldValue*) {
  return std::tuple{json::text("name", &NewFieldValue::name, json::Omit::when_empty),
                    json::text("login", &NewFieldValue::login, json::Omit::when_empty)};
}

// One custom field entry of a new issue.
struct NewCustomField {
  std::string name{};
  // Written under the key "$type".
  std::string type{};
  NewFieldValue value{};
};
constexpr std::string_view json_name(const NewCustomField*) {
  return "NewCustomField";
}
constexpr auto json_fields(const NewCustomField*) {
  return std::tuple{json::text("name", &NewCustomField::name),
                    json::text("$type", &NewCustomField::type),
                    json::record("value", &NewCustomField::value)};
}

// The body of an issue creation; the description and the custom fields only when not empty.
struct NewIssueBody {
  // Holds the id found by `resolve_project_id` and is written as the "project" record.
  EntityId project{};
  std::string summary{};
  std::string description{};
  std::vector<NewCustomField> custom_fields{};
};
constexpr std::string_view json_name(const NewIssueBody*) {
  return "NewIssueBody";
}
constexpr auto json_fields(const NewIssueBody*) {
  return std::tuple{
      json::record("project", &NewIssueBody::project),
      json::text("summary", &NewIssueBody::summary),
      json::text("description", &NewIssueBody::description, json::Omit::when_empty),
      json::list("customFields", &NewIssueBody::custom_fields, json::Omit::when_empty)};
}

// The body of an issue update: the members given, possibly none.
struct IssueChanges {
  // An absent member is not written, while a present empty text is sent; both absent gives {}.
  std::optional<std::string> summary{};
  std::optional<std::string> description{};
};
constexpr std::string_view json_name(const IssueChanges*) {
  return "IssueChanges";
}
constexpr auto json_fields(const IssueChanges*) {
  return std::tuple{json::optional_text("summary", &IssueChanges::summary),
                    json::optional_text("description", &IssueChanges::description)};
}

// An issue a command applies to, named by its readable id.
struct CommandIssue {
  std::string id_readable{};
};
constexpr std::string_view json_name(const CommandIssue*) {
  return "CommandIssue";
}
constexpr auto json_fields(const CommandIssue*) {
  return std::tuple{json::text("idReadable", &CommandIssue::id_readable)};
}

// The body of a command: its text and the issues in their order.
struct CommandBody {
  // The command text, written as "query".
  std::string query{};
  std::vector<CommandIssue> issues{};
};
constexpr std::string_view json_name(const CommandBody*) {
  return "CommandBody";
}
constexpr auto json_fields(const CommandBody*) {
  return std::tuple{json::text("query", &CommandBody::query),
                    json::list("issues", &CommandBody::issues)};
}

// Type comes before Assignee in the list. For example, issue_type "  Bug " gives
// {"name":"Type","$type":"SingleEnumIssueCustomField","value":{"name":"Bug"}}. A blank value adds
// no entry.
NewIssueBody new_issue_body(std::string project_id, NewIssue issue) {
  NewIssueBody body{.project = {std::move(project_id)},
                    .summary = std::move(issue.summary),
                    .description = std::move(issue.description)};
  if (issue.issue_type && !is_blank(*issue.issue_type)) {
    body.custom_fields.push_back(
        {.name = "Type",
         .type = "SingleEnumIssueCustomField",
         .value = {.name = std::string(trim_white_space(*issue.issue_type))}});
  }
  if (issue.assignee && !is_blank(*issue.assignee)) {
    body.custom_fields.push_back(
        {.name = "Assignee",
         .type = "SingleUserIssueCustomField",
         .value = {.login = std::string(trim_white_space(*issue.assignee))}});
  }
  return body;
}

}  // namespace

asio::awaitable<ClientResult<Issue>> create_issue(const TrackerClient& client, NewIssue issue) {
  // Summary is checked first, so when both texts are blank only the summary error is reported. No
  // request is sent for either failure.
  if (is_blank(issue.summary))
    co_return std::unexpected(ClientError::message("summary is required"));
  if (is_blank(issue.project_short_name)) {
    co_return std::unexpected(ClientError::message("project short name is required"));
  }
  // The short name is passed untrimmed; the lookup compares it exactly against every listed
  // project.
  auto project_id = co_await resolve_project_id(client, issue.project_short_name);
  if (!project_id) co_return std::unexpected(std::move(project_id).error());
  std::string path = "/api/issues";
  path += changed_issue_fields;
  // The project id and the whole input move into the body; the answer is read as an Issue.
  auto created = co_await client.post_json_as<Issue>(
      std::move(path), new_issue_body(std::move(*project_id), std::move(issue)));
  co_return client_result(std::move(created));
}

asio::awaitable<ClientResult<Issue>> update_issue(const TrackerClient& client, std::string issue_id,
                                                  std::optional<std::string> summary,
                                                  std::optional<std::string> description) {
  // The id is checked and encoded as one path segment, and the answer fields follow it.
  auto path = issue_path(issue_id, changed_issue_fields);
  if (!path) co_return std::unexpected(std::move(path).error());
  // Only the members given are sent, so a missing summary leaves the tracker's summary as it is.
  const IssueChanges body{.summary = std::move(summary), .description = std::move(description)};
  auto updated = co_await client.post_json_as<Issue>(std::move(*path), body);
  co_return client_result(std::move(updated));
}

asio::awaitable<ClientResult<void>> delete_issue(const TrackerClient& client,
                                                 std::string issue_id) {
  auto path = issue_path(issue_id, "");
  if (!path) co_return std::unexpected(std::move(path).error());
  auto deleted = co_await client.delete_request(std::move(*path));
  co_return client_result(std::move(deleted));
}

asio::awaitable<ClientResult<void>> apply_command(const TrackerClient& client,
                                                  std::vector<std::string> issue_ids,
                                                  std::string command) {
  CommandBody body{.query = std::move(command)};
  body.issues.reserve(issue_ids.size());
  // The ids keep their order; none are checked or deduplicated.
  for (std::string& id : issue_ids)
    body.issues.push_back({std::move(id)});
  // The answer body is not read.
  auto applied = co_await client.post_json("/api/commands", body);
  co_return client_result(std::move(applied));
}

asio::awaitable<ClientResult<void>> apply_command_to_issue(const TrackerClient& client,
                                                           std::string issue_id,
                                                           std::string command) {
  std::vector<std::string> issue_ids;
  // A one-element list, so everything else is done by `apply_command`.
  issue_ids.push_back(std::move(issue_id));
  auto applied = co_await apply_command(client, std::move(issue_ids), std::move(command));
  co_return applied;
}

}  // namespace tallis
