// tallis/api_work_items.hpp - time-tracking work item calls: listing, adding and deleting.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "tallis/client.hpp"
#include "tallis/errors.hpp"
#include "tallis/records.hpp"

namespace tallis {

/// The issue's work items in the tracker's order, fetched in pages of 100 until a page holds fewer;
/// one failed page fails the whole call with its request error.
asio::awaitable<ClientResult<std::vector<WorkItemFull>>> list_work_items(
    const TrackerClient& client, std::string issue_id);

/// Logs a work item whose duration is sent as "{minutes}m" and whose text is the description;
/// fails before any request with "minutes must be positive" for 0 minutes, then "description is
/// required" for an empty description (blanks pass), then with the POST's request error.
asio::awaitable<ClientResult<void>> add_work_item(const TrackerClient& client, std::string issue_id,
                                                  std::uint32_t minutes, std::string description);

/// Deletes the issue's work item with one DELETE; fails with the request error.
asio::awaitable<ClientResult<void>> delete_work_item(const TrackerClient& client,
                                                     std::string issue_id,
                                                     std::string work_item_id);

}  // namespace tallis
