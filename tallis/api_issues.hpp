// tallis/api_issues.hpp - issue calls: search and detail, history, custom fields, attachments and
// link types, and the calls that create, change, delete and command issues.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tallis/client.hpp"
#include "tallis/errors.hpp"
#include "tallis/records.hpp"

namespace tallis {

/// The issues matching `query` (sent untrimmed; empty leaves "&query=" bare), with "&$top" and
/// "&$skip" only when given, then each issue's sprints fetched one issue after another (each in
/// pages of 100 until a page holds fewer). A failed
/// sprint fetch only emits the WARN event "could not fetch sprints for issue; continuing" (target
/// `tallis::api`, fields `issue` and `error`) and leaves that issue's sprints as they came; only
/// the search request itself fails the call.
asio::awaitable<ClientResult<std::vector<Issue>>> search_issues(const TrackerClient& client,
                                                                std::string query,
                                                                std::optional<std::uint32_t> top,
                                                                std::optional<std::uint32_t> skip);

/// The issue with its comments, work items, sprints and links, fetched one after another (each
/// list in pages of 100 until a page holds fewer; a failed page fails that list's fetch). Only
/// the issue's own fetch fails the call (no later request is then sent); a failed later fetch
/// leaves its list empty and adds the warning "comments: {}", "work items: {}", "sprints: {}" or
/// "links: {}" with the request error's text, and a link entry that does not read is dropped with
/// the warning "links: skipped entry {index}: {reader text}". An empty `issue_id`, or one of "." or
/// "..", fails before any request.
asio::awaitable<ClientResult<IssueDetail>> get_issue_detail(const TrackerClient& client,
                                                            std::string issue_id);

/// The issue's activities in the tracker's order, at most `limit` of them, fetched in pages of 100
/// until a page holds fewer or `limit` is reached (the first page is always fetched, so a limit of
/// 0 costs one request). The query names the categories (joined with "," and percent-encoded as a
/// whole) when there are any. One failed page fails the whole call and nothing of earlier pages is
/// returned.
asio::awaitable<ClientResult<std::vector<Activity>>> get_issue_activities(
    const TrackerClient& client, std::string issue_id, std::vector<std::string> categories,
    std::uint64_t limit);

/// The issue's custom fields with their current values; an answer without "customFields" gives
/// the empty list; fails with the request error.
asio::awaitable<ClientResult<std::vector<CustomField>>> list_custom_fields(
    const TrackerClient& client, std::string issue_id);

/// The issue's attachments, fetched in pages of 100 until a page holds fewer; one failed page fails
/// the whole call with its request error.
asio::awaitable<ClientResult<std::vector<Attachment>>> list_attachments(const TrackerClient& client,
                                                                        std::string issue_id);

/// Every issue link type of the tracker, fetched in pages of 100 until a page holds fewer; one
/// failed page fails the whole call with its request error.
asio::awaitable<ClientResult<std::vector<IssueLinkType>>> list_link_types(
    const TrackerClient& client);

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

}  // namespace tallis
