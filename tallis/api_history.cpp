// tallis/api_history.cpp - issue history, custom field, attachment and link type calls.
#include "tallis/api_history.hpp"

#include <string_view>
#include <utility>

#include "tallis/api_issues_internal.hpp"
#include "tallis/api_pages_internal.hpp"

// A request's std::expected<T, RequestError> converts to ClientResult<T> when returned whole.

namespace tallis {
namespace {

constexpr std::string_view activity_fields =
    "id,timestamp,author(login,fullName),category(id),field(name,customField(name)),"
    "added(name,id,localizedName,shortName,text),removed(name,id,localizedName,shortName,text)";
// The issue itself is requested, so the custom fields are nested under "customFields" and read
// through CustomFieldsOnly.
constexpr std::string_view custom_field_fields =
    "customFields(name,value($type,name,presentation,fullName,login,minutes,text))";
constexpr std::string_view attachment_fields =
    "id,name,url,size,mimeType,created,author(login,fullName)";
constexpr std::string_view link_type_fields =
    "name,localizedName,sourceToTarget,targetToSource,directed";

// Every page carries the same query, so it is built once.
std::expected<std::string, ClientError> activities_path(std::string_view issue_id,
                                                        const std::vector<std::string>& categories,
                                                        std::optional<std::int64_t> start,
                                                        std::optional<std::int64_t> end) {
  auto path = issue_path(issue_id, "/activities?fields=" + std::string(activity_fields));
  // On a bad issue id the error is returned as it is, with nothing appended.
  if (!path) return path;
  if (!categories.empty()) {
    std::string joined;
    for (const std::string& category : categories) {
      // Comparing addresses rather than values finds the first element even when categories
      // repeat; for ["A","B","C"] the joined text is "A,B,C", encoded once as a whole.
      if (&category != &categories.front()) joined += ',';
      joined += category;
    }
    *path += "&categories=";
    *path += percent_encode(joined);
  }
  // Start and end are appended as plain decimal numbers after the categories, in this order.
  if (start) *path += "&start=" + std::to_string(*start);
  if (end) *path += "&end=" + std::to_string(*end);
  return path;
}

}  // namespace

asio::awaitable<ClientResult<std::vector<Activity>>> get_issue_activities(
    const TrackerClient& client, std::string issue_id, std::vector<std::string> categories,
    std::optional<std::int64_t> start, std::optional<std::int64_t> end, std::uint64_t limit) {
  // A bad issue id fails here, before any page is requested.
  auto base = activities_path(issue_id, categories, start, end);
  if (!base) co_return std::unexpected(std::move(base).error());
  auto activities = co_await get_json_pages<Activity>(client, std::move(*base), limit);
  // The pages' result is returned whole, so a failed page's error comes back unchanged.
  co_return std::move(activities);
}

asio::awaitable<ClientResult<std::vector<CustomField>>> list_custom_fields(
    const TrackerClient& client, std::string issue_id) {
  auto path = issue_path(issue_id, "?fields=" + std::string(custom_field_fields));
  if (!path) co_return std::unexpected(std::move(path).error());
  // One GET of the issue, not paged; only its custom_fields member is kept.
  auto fields = co_await client.get_json<CustomFieldsOnly>(std::move(*path));
  if (!fields) co_return std::unexpected(std::move(fields).error());
  co_return std::move(fields->custom_fields);
}

asio::awaitable<ClientResult<std::vector<Attachment>>> list_attachments(const TrackerClient& client,
                                                                        std::string issue_id) {
  auto path = issue_path(issue_id, "/attachments?fields=" + std::string(attachment_fields));
  if (!path) co_return std::unexpected(std::move(path).error());
  // No limit is passed here, unlike get_issue_activities.
  auto attachments = co_await get_json_pages<Attachment>(client, std::move(*path));
  co_return std::move(attachments);
}

asio::awaitable<ClientResult<std::vector<IssueLinkType>>> list_link_types(
    const TrackerClient& client) {
  // Link types belong to the tracker rather than an issue, so no id is checked and nothing can
  // fail before the first page.
  auto link_types = co_await get_json_pages<IssueLinkType>(
      client, "/api/issueLinkTypes?fields=" + std::string(link_type_fields));
  co_return std::move(link_types);
}

}  // namespace tallis
