// tallis/api_articles.cpp - knowledge-base article calls.
#include "tallis/api_articles.hpp"

#include <string_view>
#include <tuple>
#include <utility>

#include "platform/json/record.hpp"
#include "tallis/api_projects.hpp"
#include "tallis/text.hpp"

namespace tallis {
namespace {

namespace json = platform::json;

// Listing fields leave out content, created, hasChildren, tags, visibility and reporter, which
// only single reads and the answers of create and update ask for through article_fields.
constexpr std::string_view article_list_fields =
    "id,idReadable,summary,updated,parentArticle(id,idReadable,summary),project(id,shortName,"
    "name)";
constexpr std::string_view article_fields =
    "id,idReadable,summary,content,updated,created,hasChildren,parentArticle(id,idReadable,"
    "summary),project(id,shortName,name),tags(id,name),visibility,reporter(login,fullName)";

// A project filter wins over a blank query; without a project the query goes as given.
std::string article_search_text(const std::optional<std::string>& project_short_name,
                                const std::optional<std::string>& query) {
  // Without a project an absent query becomes the empty string, which list_articles takes as no
  // filter at all.
  if (!project_short_name) return query.value_or(std::string());
  // For example project "DOC" with query "setup" gives "project: {DOC} setup", and with query "  "
  // gives just "project: {DOC}".
  std::string text = "project: {" + *project_short_name + "}";
  if (query && !is_blank(*query)) {
    text += ' ';
    text += *query;
  }
  return text;
}

// "/api/articles/{id}?fields=..." for one article.
std::expected<std::string, ClientError> article_path(std::string_view article_id) {
  auto id = path_segment(article_id, "id");
  if (!id) return std::unexpected(std::move(id).error());
  // The id is checked by path_segment first, so a bad id fails here before get_article or
  // update_article sends anything.
  return "/api/articles/" + *id + "?fields=" + std::string(article_fields);
}

// The body of an article creation; the parent only when given.
struct NewArticleBody {
  EntityId project{};
  std::string summary{};
  std::string content{};
  // Left out of the JSON when none, through Omit::when_none in json_fields below.
  std::optional<EntityId> parent_article{};
};
constexpr std::string_view json_name(const NewArticleBody*) {
  return "NewArticleBody";
}
constexpr auto json_fields(const NewArticleBody*) {
  return std::tuple{json::record("project", &NewArticleBody::project),
                    json::text("summary", &NewArticleBody::summary),
                    json::text("content", &NewArticleBody::content),
                    json::Field<NewArticleBody, std::optional<EntityId>>{
                        .key = "parentArticle",
                        .member = &NewArticleBody::parent_article,
                        .omit = json::Omit::when_none}};
}

// The body of an article update: the members given, possibly none.
struct ArticleChanges {
  std::optional<std::string> summary{};
  std::optional<std::string> content{};
};
constexpr std::string_view json_name(const ArticleChanges*) {
  return "ArticleChanges";
}
constexpr auto json_fields(const ArticleChanges*) {
  return std::tuple{json::optional_text("summary", &ArticleChanges::summary),
                    json::optional_text("content", &ArticleChanges::content)};
}

}  // namespace

asio::awaitable<ClientResult<std::vector<Article>>> list_articles(
    const TrackerClient& client, std::optional<std::string> project_short_name,
    std::optional<std::string> query, std::optional<std::uint32_t> top) {
  std::string path = "/api/articles?fields=";
  path += article_list_fields;
  const std::string search = article_search_text(project_short_name, query);
  // The search text holds spaces and braces, so it is percent-encoded; an empty text adds no query
  // parameter.
  if (!search.empty()) {
    path += "&query=";
    path += percent_encode(search);
  }
  // A given 0 is still sent as "&$top=0"; only an absent `top` leaves the count to the tracker.
  if (top) path += "&$top=" + std::to_string(*top);
  // One GET without paging, unlike the board and sprint listings, so only what the tracker puts in
  // one answer comes back.
  auto articles = co_await client.get_json<std::vector<Article>>(std::move(path));
  co_return client_result(std::move(articles));
}

asio::awaitable<ClientResult<Article>> get_article(const TrackerClient& client,
                                                   std::string article_id) {
  auto path = article_path(article_id);
  if (!path) co_return std::unexpected(std::move(path).error());
  auto article = co_await client.get_json<Article>(std::move(*path));
  co_return client_result(std::move(article));
}

asio::awaitable<ClientResult<Article>> create_article(const TrackerClient& client,
                                                      NewArticle article) {
  // Both blank checks run before resolve_project_id, so bad input costs no request; the project
  // short name is checked first.
  if (is_blank(article.project_short_name)) {
    co_return std::unexpected(ClientError::message("project short name is required"));
  }
  if (is_blank(article.summary)) {
    co_return std::unexpected(ClientError::message("article summary is required"));
  }
  // The short name is turned into the project's id, which the body needs; a failure here is
  // returned unchanged.
  auto project_id = co_await resolve_project_id(client, std::move(article.project_short_name));
  if (!project_id) co_return std::unexpected(std::move(project_id).error());
  NewArticleBody body{.project = {std::move(*project_id)},
                      .summary = std::move(article.summary),
                      .content = std::move(article.content)};
  // Only an empty parent id is dropped; one made of spaces is sent as given.
  if (article.parent_id && !article.parent_id->empty()) {
    body.parent_article = EntityId{std::move(*article.parent_id)};
  }
  // The answer is read as an Article with the full article_fields.
  auto created = co_await client.post_json_as<Article>(
      "/api/articles?fields=" + std::string(article_fields), body);
  co_return client_result(std::move(created));
}

asio::awaitable<ClientResult<Article>> update_article(const TrackerClient& client,
                                                      std::string article_id,
                                                      std::optional<std::string> summary,
                                                      std::optional<std::string> content) {
  // This check comes before the id is validated, so with nothing to update even a bad id reports
  // nothing-to-update.
  if (!summary && !content) {
    co_return std::unexpected(
        ClientError::message("nothing to update: pass at least one of summary, content"));
  }
  auto path = article_path(article_id);
  if (!path) co_return std::unexpected(std::move(path).error());
  const ArticleChanges body{.summary = std::move(summary), .content = std::move(content)};
  // Updates go as a POST to the same path a read uses, so the answer carries the full article.
  auto updated = co_await client.post_json_as<Article>(std::move(*path), body);
  co_return client_result(std::move(updated));
}

asio::awaitable<ClientResult<void>> delete_article(const TrackerClient& client,
                                                   std::string article_id) {
  auto id = path_segment(article_id, "id");
  if (!id) co_return std::unexpected(std::move(id).error());
  // The delete path carries no fields query.
  auto deleted = co_await client.delete_request("/api/articles/" + *id);
  co_return client_result(std::move(deleted));
}

}  // namespace tallis
