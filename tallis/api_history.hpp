// tallis/api_history.hpp - an issue's activity history, custom fields and attachments, and the
// tracker's issue link types.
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

/// The issue's activities in the tracker's order, at most `limit` of them, fetched in pages of 100
/// until a page holds fewer or `limit` is reached (the first page is always fetched, so a limit of
/// 0 costs one request). The query names the categories (joined with "," and percent-encoded as a
/// whole) when there are any, then `start`, then `end` when given. One failed page fails the whole
/// call and nothing of earlier pages is returned.
asio::awaitable<ClientResult<std::vector<Activity>>> get_issue_activities(
    const TrackerClient& client, std::string issue_id, std::vector<std::string> categories,
    std::optional<std::int64_t> start, std::optional<std::int64_t> end, std::uint64_t limit);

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

}  // namespace tallis
