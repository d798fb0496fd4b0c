// src/tools/articles.hpp - argument records and bodies of the knowledge base article tools.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "src/arguments.hpp"
#include "src/results.hpp"

namespace tallis {
// A declaration is enough here because the tool bodies take the client only by const reference.
class TrackerClient;
}

namespace corvane::tools::articles {

/// Arguments of `list_articles`; every field may be absent.
struct ListArticlesArgs {
  // Absent means this record sends no project filter; the value is handed on unchanged.
  std::optional<std::string> project_short_name;
  std::optional<std::string> query;
  // Unsigned 32-bit, so a negative count cannot be expressed; absent is passed on as an empty
  // optional.
  std::optional<std::uint32_t> top;
};
// Each tuple entry pairs a JSON key with the member it fills and a description; the pointer
// parameter is unnamed, so it only picks this overload by type and is never dereferenced.
constexpr auto json_fields(const ListArticlesArgs*) {
  return std::tuple{
      optional_text_arg("project_short_name", &ListArticlesArgs::project_short_name,
                        "Optional project short name to filter by (e.g. `PROJ`)."),
      optional_text_arg("query", &ListArticlesArgs::query,
                        "Optional YouTrack search query to filter articles."),
      optional_u32_arg("top", &ListArticlesArgs::top, "Maximum number of articles to return.")};
}
// Found by the same tag-pointer overload as json_fields and returns the record's name as text.
constexpr std::string_view json_name(const ListArticlesArgs*) {
  return "ListArticlesArgs";
}

/// Arguments of `get_article` and `delete_article`.
struct ArticleIdArgs {
  // Either the readable or the database ID; it is passed on without any check here.
  std::string id;
};
// The one required key; this record serves both get_article and delete_article, so changing it
// changes both tools.
constexpr auto json_fields(const ArticleIdArgs*) {
  return std::tuple{required_text_arg(
      "id", &ArticleIdArgs::id,
      "Article ID, either the readable ID (e.g. `PROJ-A-1`) or the database ID.")};
}
constexpr std::string_view json_name(const ArticleIdArgs*) {
  return "ArticleIdArgs";
}

/// Arguments of `create_article`; an absent `content` is the empty text.
struct CreateArticleArgs {
  // Required, together with summary; the order of tuple entries below follows member order.
  std::string project_short_name;
  std::string summary;
  // create_article turns an absent value into the empty string, so absent and empty cannot be told
  // apart afterwards.
  std::optional<std::string> content;
  // Kept optional all the way into NewArticle rather than defaulted.
  std::optional<std::string> parent_id;
};
// Two required keys followed by two optional ones.
constexpr auto json_fields(const CreateArticleArgs*) {
  return std::tuple{
      required_text_arg("project_short_name", &CreateArticleArgs::project_short_name,
                        "Project short name the article belongs to (e.g. `PROJ`)."),
      required_text_arg("summary", &CreateArticleArgs::summary, "Article summary (title)."),
      optional_text_arg("content", &CreateArticleArgs::content, "Article content (Markdown)."),
      optional_text_arg("parent_id", &CreateArticleArgs::parent_id,
                        "Optional parent article ID to nest this article under.")};
}
constexpr std::string_view json_name(const CreateArticleArgs*) {
  return "CreateArticleArgs";
}

/// Arguments of `update_article`.
struct UpdateArticleArgs {
  std::string id;
  // Absent is an empty optional, which differs from an optional holding the empty string; both
  // summary and content are handed on in that form.
  std::optional<std::string> summary;
  std::optional<std::string> content;
};
// Only id is required; an object with just an id is accepted and passed on with both optionals
// empty.
constexpr auto json_fields(const UpdateArticleArgs*) {
  return std::tuple{
      required_text_arg("id", &UpdateArticleArgs::id,
                        "Article ID, either the readable ID or the database ID."),
      optional_text_arg("summary", &UpdateArticleArgs::summary, "New summary (title)."),
      optional_text_arg("content", &UpdateArticleArgs::content, "New content (Markdown).")};
}
constexpr std::string_view json_name(const UpdateArticleArgs*) {
  return "UpdateArticleArgs";
}

/// Articles, optionally filtered by project and query.
asio::awaitable<ToolResult> list_articles(ListArticlesArgs args,
                                          const tallis::TrackerClient& client);
/// One article with its content.
asio::awaitable<ToolResult> get_article(ArticleIdArgs args, const tallis::TrackerClient& client);
/// Creates an article.
asio::awaitable<ToolResult> create_article(CreateArticleArgs args,
                                           const tallis::TrackerClient& client);
/// Updates an article's summary and/or content.
asio::awaitable<ToolResult> update_article(UpdateArticleArgs args,
                                           const tallis::TrackerClient& client);
/// Deletes an article; answers the acknowledgement with "deleted_article_id".
asio::awaitable<ToolResult> delete_article(ArticleIdArgs args, const tallis::TrackerClient& client);

}  // namespace corvane::tools::articles
