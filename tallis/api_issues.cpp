// tallis/api_issues.cpp - the issue calls that read: search, detail, history, custom fields,
// attachments and link types.
#include "tallis/api_issues.hpp"

#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/value.hpp"
#include "platform/log/log.hpp"
#include "tallis/api_pages_internal.hpp"
#include "tallis/text.hpp"

namespace tallis {
namespace {

namespace json = platform::json;
namespace log = platform::log;

// Sprints are not asked for here; `search_issues` fetches them for each issue with a request of
// its own.
constexpr std::string_view search_fields =
    "idReadable,summary,customFields(name,value(login,fullName,presentation,name)),"
    "assignee(fullName,login)";
// Only the issue's own fields; comments, work items, sprints and links each come from a paged
// request on the issue path that follows.
constexpr std::string_view detail_fields =
    "idReadable,summary,description,customFields(name,value(login,fullName,presentation,name,"
    "minutes))";
// Each of these suffixes starts a sub-path of the issue and opens its query with "?fields=", so
// `get_json_pages` can append "&$top=...&$skip=...".
constexpr std::string_view comments_query =
    "/comments?fields=id,created,updated,text,author(login,"
    "fullName)";
constexpr std::string_view work_items_query =
    "/timeTracking/workItems?fields=date,duration(minutes,presentation),author(login,fullName),"
    "text";
// More sprint fields than the "id,name" that `search_issues` asks per issue.
constexpr std::string_view detail_sprints_query =
    "/sprints?fields=id,name,isCurrent,start,finish,archived";
constexpr std::string_view links_query =
    "/links?fields=linkType(name,localizedName,sourceToTarget,targetToSource,directed),"
    "issues(idReadable,summary,resolved)";
constexpr std::string_view activity_fields =
    "id,timestamp,author(login,fullName),category(id),field(name,customField(name)),"
    "added(name,id,localizedName,shortName,text),removed(name,id,localizedName,shortName,text)";
// The value's "$type" is asked for alongside the texts.
constexpr std::string_view custom_field_fields =
    "customFields(name,value($type,name,presentation,fullName,login,minutes,text))";
constexpr std::string_view attachment_fields =
    "id,name,url,size,mimeType,created,author(login,fullName)";
constexpr std::string_view link_type_fields =
    "name,localizedName,sourceToTarget,targetToSource,directed";

// Every page carries the same query, so it is built once.
std::expected<std::string, ClientError> activities_path(
    std::string_view issue_id, const std::vector<std::string>& categories) {
  // The fields query is already open, so the categories follow with "&".
  auto path = issue_path(issue_id, "/activities?fields=" + std::string(activity_fields));
  // A failed path is returned as it is, and no categories means no "categories" parameter at all.
  if (!path || categories.empty()) return path;
  std::string joined;
  for (const std::string& category : categories) {
    // Addresses are compared, not texts, so a repeated category still gets its comma: {"a","a"}
    // gives "a,a". The joined text is encoded once as a whole.
    if (&category != &categories.front()) joined += ',';
    joined += category;
  }
  *path += "&categories=";
  *path += percent_encode(joined);
  return path;
}

// Used both when the issue's id cannot form a path and when its sprint fetch fails.
void warn_no_sprints(std::string_view issue_id, std::string_view error) {
  log::emit(log::Level::warn, "tallis::api", "could not fetch sprints for issue; continuing",
            {log::display("issue", issue_id), log::display("error", error)});
}

// Keeps a secondary fetch's records, or leaves `into` empty and records why.
template <class T>
void keep_or_warn(std::expected<T, RequestError> fetched, T& into, std::string_view what,
                  std::vector<std::string>& warnings) {
  // On failure `into` is left untouched; the callers pass empty lists, so the list stays empty.
  if (fetched) {
    into = std::move(*fetched);
    return;
  }
  // For example, "comments: " followed by the request error's text.
  std::string warning(what);
  warning += ": ";
  warning += to_text(fetched.error());
  warnings.push_back(std::move(warning));
}

// Link entries are read one by one from the parsed list, so a bad entry costs only itself.
void take_links(std::vector<json::Value> entries, IssueDetail& detail) {
  // Reserved for every entry, including those that will be skipped.
  detail.links.reserve(entries.size());
  for (std::size_t index = 0; index < entries.size(); ++index) {
    // The index is the entry's place in the list gathered from all pages, so it counts across page
    // boundaries.
    auto link = json::from_value<IssueLink>(std::move(entries[index]));
    if (link) {
      detail.links.push_back(std::move(*link));
      continue;
    }
    detail.warnings.push_back("links: skipped entry " + std::to_string(index) + ": " +
                              json::to_text(link.error()));
  }
}

}  // namespace

asio::awaitable<ClientResult<std::vector<Issue>>> search_issues(const TrackerClient& client,
                                                                std::string query,
                                                                std::optional<std::uint32_t> top,
                                                                std::optional<std::uint32_t> skip) {
  std::string path = "/api/issues?fields=";
  path += search_fields;
  path += "&query=";
  path += percent_encode(query);
  // These bound only the search; each sprint fetch below pages on its own.
  if (top) path += "&$top=" + std::to_string(*top);
  if (skip) path += "&$skip=" + std::to_string(*skip);
  // The search is a single GET; its failure is the only one that fails the call.
  auto issues = co_await client.get_json<std::vector<Issue>>(std::move(path));
  if (!issues) co_return std::unexpected(ClientError(std::move(issues).error()));
  // One sprint request (or more, when paged) per issue, awaited in turn, so n issues cost at least
  // n+1 requests.
  for (Issue& issue : *issues) {
    // The id comes from the tracker's answer; one that cannot be a path segment is reported
    // like a failed fetch.
    auto sprints_path = issue_path(issue.id_readable, "/sprints?fields=id,name");
    if (!sprints_path) {
      warn_no_sprints(issue.id_readable, to_text(sprints_path.error()));
      continue;
    }
    auto sprints = co_await get_json_pages<Sprint>(client, std::move(*sprints_path));
    if (sprints) {
      issue.sprints = std::move(*sprints);
      continue;
    }
    warn_no_sprints(issue.id_readable, to_text(sprints.error()));
  }
  co_return std::move(*issues);
}

asio::awaitable<ClientResult<IssueDetail>> get_issue_detail(const TrackerClient& client,
                                                            std::string issue_id) {
  // The id is checked once, and the same base path serves all five requests.
  auto base = issue_path(issue_id, "");
  if (!base) co_return std::unexpected(std::move(base).error());
  const std::string& path = *base;

  auto issue = co_await client.get_json<Issue>(path + "?fields=" + std::string(detail_fields));
  // Returning here sends none of the later requests.
  if (!issue) co_return std::unexpected(ClientError(std::move(issue).error()));
  IssueDetail detail;
  detail.issue = std::move(*issue);

  auto comments = co_await get_json_pages<IssueComment>(client, path + std::string(comments_query));
  keep_or_warn(std::move(comments), detail.comments, "comments", detail.warnings);

  auto work_items = co_await get_json_pages<WorkItem>(client, path + std::string(work_items_query));
  keep_or_warn(std::move(work_items), detail.work_items, "work items", detail.warnings);

  auto sprints = co_await get_json_pages<Sprint>(client, path + std::string(detail_sprints_query));
  keep_or_warn(std::move(sprints), detail.sprints, "sprints", detail.warnings);

  // Fetched as raw values so that `take_links` can drop a bad entry alone; a failed fetch leaves
  // `entries` empty and `take_links` adds nothing.
  auto links = co_await get_json_pages<json::Value>(client, path + std::string(links_query));
  std::vector<json::Value> entries;
  keep_or_warn(std::move(links), entries, "links", detail.warnings);
  take_links(std::move(entries), detail);

  co_return std::move(detail);
}

asio::awaitable<ClientResult<std::vector<Activity>>> get_issue_activities(
    const TrackerClient& client, std::string issue_id, std::vector<std::string> categories,
    std::uint64_t limit) {
  auto base = activities_path(issue_id, categories);
  if (!base) co_return std::unexpected(std::move(base).error());
  // `limit` goes to the pager, which stops fetching once that many are gathered and cuts the rest.
  auto activities = co_await get_json_pages<Activity>(client, std::move(*base), limit);
  co_return client_result(std::move(activities));
}

asio::awaitable<ClientResult<std::vector<CustomField>>> list_custom_fields(
    const TrackerClient& client, std::string issue_id) {
  auto path = issue_path(issue_id, "?fields=" + std::string(custom_field_fields));
  if (!path) co_return std::unexpected(std::move(path).error());
  // A single unpaged GET of the issue; only its custom fields are kept.
  auto fields = co_await client.get_json<CustomFieldsOnly>(std::move(*path));
  if (!fields) co_return std::unexpected(ClientError(std::move(fields).error()));
  co_return std::move(fields->custom_fields);
}

asio::awaitable<ClientResult<std::vector<Attachment>>> list_attachments(const TrackerClient& client,
                                                                        std::string issue_id) {
  auto path = issue_path(issue_id, "/attachments?fields=" + std::string(attachment_fields));
  if (!path) co_return std::unexpected(std::move(path).error());
  auto attachments = co_await get_json_pages<Attachment>(client, std::move(*path));
  co_return client_result(std::move(attachments));
}

asio::awaitable<ClientResult<std::vector<IssueLinkType>>> list_link_types(
    const TrackerClient& client) {
  // Not tied to an issue, so no path check can fail first.
  auto link_types = co_await get_json_pages<IssueLinkType>(
      client, "/api/issueLinkTypes?fields=" + std::string(link_type_fields));
  co_return client_result(std::move(link_types));
}

}  // namespace tallis
