// tallis/api_work_items.cpp - time-tracking work item calls.
#include "tallis/api_work_items.hpp"

#include <string_view>
#include <tuple>
#include <utility>

#include "platform/json/record.hpp"
#include "tallis/api_pages_internal.hpp"
#include "tallis/text.hpp"

namespace tallis {
namespace {

namespace json = platform::json;

constexpr std::string_view work_items_listing =
    "/timeTracking/workItems?fields=id,date,duration(minutes,presentation),author(login,fullName),"
    "text";
// These are the fields asked of the answer to the POST; post_json only reports success or failure,
// so the answer body is not read.
constexpr std::string_view work_item_answer =
    "/timeTracking/workItems?fields=date,duration(minutes),author(login),text";

// The duration of a new work item, as the tracker reads "{minutes}m".
struct NewDuration {
  // Sent as the duration's presentation text, for example "90m" for 90 minutes.
  std::string presentation{};
};
constexpr std::string_view json_name(const NewDuration*) {
  return "NewDuration";
}
constexpr auto json_fields(const NewDuration*) {
  // The field table by which platform::json::write writes this record: one text member named
  // "presentation".
  return std::tuple{json::text("presentation", &NewDuration::presentation)};
}

// The body of a new work item.
struct NewWorkItem {
  NewDuration duration{};
  std::string text{};
};
constexpr std::string_view json_name(const NewWorkItem*) {
  return "NewWorkItem";
}
constexpr auto json_fields(const NewWorkItem*) {
  // A new item's written body holds "duration" as a nested object with its "presentation" member,
  // beside "text".
  return std::tuple{json::record("duration", &NewWorkItem::duration),
                    json::text("text", &NewWorkItem::text)};
}

}  // namespace

asio::awaitable<ClientResult<std::vector<WorkItemFull>>> list_work_items(
    const TrackerClient& client, std::string issue_id) {
  auto path = issue_path(issue_id, work_items_listing);
  if (!path) co_return std::unexpected(std::move(path).error());
  // Pages are gathered until one holds fewer than 100; a failed page's request error is passed on.
  auto work_items = co_await get_json_pages<WorkItemFull>(client, std::move(*path));
  co_return client_result(std::move(work_items));
}

asio::awaitable<ClientResult<void>> add_work_item(const TrackerClient& client, std::string issue_id,
                                                  std::uint32_t minutes, std::string description) {
  // Checked in this order and before the issue id, so 0 minutes with an empty description reports
  // only the minutes.
  if (minutes == 0) co_return std::unexpected(ClientError::message("minutes must be positive"));
  if (description.empty()) {
    co_return std::unexpected(ClientError::message("description is required"));
  }
  auto path = issue_path(issue_id, work_item_answer);
  if (!path) co_return std::unexpected(std::move(path).error());
  // Built only after every check passes; for 45 minutes the duration is "45m".
  const NewWorkItem body{.duration = {std::to_string(minutes) + "m"},
                         .text = std::move(description)};
  auto posted = co_await client.post_json(std::move(*path), body);
  co_return client_result(std::move(posted));
}

asio::awaitable<ClientResult<void>> delete_work_item(const TrackerClient& client,
                                                     std::string issue_id,
                                                     std::string work_item_id) {
  auto path = issue_path(issue_id, "/timeTracking/workItems/");
  if (!path) co_return std::unexpected(std::move(path).error());
  // The work item id is checked separately and appended after the trailing "/" of the issue's
  // path.
  auto work_item = path_segment(work_item_id, "work_item_id");
  if (!work_item) co_return std::unexpected(std::move(work_item).error());
  *path += *work_item;
  // Sent once with no body; any 2xx answer is success and its body is ignored.
  auto deleted = co_await client.delete_request(std::move(*path));
  co_return client_result(std::move(deleted));
}

}  // namespace tallis
