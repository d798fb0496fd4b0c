// tallis/api_work.cpp - comment and time-tracking work item calls.
#include "tallis/api_work.hpp"

#include <string_view>
#include <utility>

#include "platform/json/value.hpp"
#include "tallis/api_issues_internal.hpp"
#include "tallis/api_pages_internal.hpp"
#include "tallis/text.hpp"

namespace tallis {
namespace {

namespace json = platform::json;

constexpr std::string_view work_items_listing =
    "/timeTracking/workItems?fields=id,date,duration(minutes,presentation),author(login,fullName),"
    "text";
// These are the fields asked of the tracker's answer to a new work item; post_json reports only
// success or failure, so the answer body is never read.
constexpr std::string_view work_item_answer =
    "/timeTracking/workItems?fields=date,duration(minutes),author(login),text";

}  // namespace

asio::awaitable<ClientResult<void>> add_comment(const TrackerClient& client, std::string issue_id,
                                                std::string text) {
  // issue_path builds the issue's path with this suffix, and its failure is returned before any
  // request. The answer's fields are asked for but not read.
  auto path = issue_path(issue_id, "/comments?fields=id,text");
  if (!path) co_return std::unexpected(std::move(path).error());
  // The body is a JSON object with one member, text, sent as given.
  json::Value body;
  body.set("text", std::move(text));
  auto posted = co_await client.post_json(std::move(*path), std::move(body));
  if (!posted) co_return std::unexpected(std::move(posted).error());
  co_return ClientResult<void>{};
}

asio::awaitable<ClientResult<std::vector<WorkItemFull>>> list_work_items(
    const TrackerClient& client, std::string issue_id) {
  auto path = issue_path(issue_id, work_items_listing);
  if (!path) co_return std::unexpected(std::move(path).error());
  // All pages are collected before returning; one failed page fails the whole listing.
  auto work_items = co_await get_json_pages<WorkItemFull>(client, std::move(*path));
  if (!work_items) co_return std::unexpected(std::move(work_items).error());
  co_return std::move(*work_items);
}

asio::awaitable<ClientResult<void>> add_work_item(const TrackerClient& client, std::string issue_id,
                                                  std::uint32_t minutes, std::string description) {
  // Both checks run before the issue id is checked, so 0 minutes with a bad issue id reports the
  // minutes.
  if (minutes == 0) co_return std::unexpected(ClientError::message("minutes must be positive"));
  if (description.empty()) {
    co_return std::unexpected(ClientError::message("description is required"));
  }
  auto path = issue_path(issue_id, work_item_answer);
  if (!path) co_return std::unexpected(std::move(path).error());
  json::Value duration;
  // The duration goes as presentation text, so 90 minutes is sent as "90m".
  duration.set("presentation", std::to_string(minutes) + "m");
  json::Value body;
  body.set("duration", std::move(duration));
  body.set("text", std::move(description));
  auto posted = co_await client.post_json(std::move(*path), std::move(body));
  if (!posted) co_return std::unexpected(std::move(posted).error());
  co_return ClientResult<void>{};
}

asio::awaitable<ClientResult<void>> delete_work_item(const TrackerClient& client,
                                                     std::string issue_id,
                                                     std::string work_item_id) {
  auto path = issue_path(issue_id, "/timeTracking/workItems/");
  if (!path) co_return std::unexpected(std::move(path).error());
  // The work item id is checked on its own and then appended after the path's trailing "/".
  auto work_item = path_segment(work_item_id, "work_item_id");
  if (!work_item) co_return std::unexpected(std::move(work_item).error());
  *path += *work_item;
  // The DELETE is sent once, not retried as a GET is; any 2xx answer counts as success.
  auto deleted = co_await client.delete_request(std::move(*path));
  if (!deleted) co_return std::unexpected(std::move(deleted).error());
  co_return ClientResult<void>{};
}

}  // namespace tallis
