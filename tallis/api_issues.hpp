// tallis/api_issues.hpp - issue search and issue detail calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>

#include "tallis/client.hpp"
#include "tallis/client_error.hpp"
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

}  // namespace tallis
