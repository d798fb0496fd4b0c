// src/tools/articles.cpp - bodies of the knowledge base article tools.
#include "src/tools/articles.hpp"

#include <utility>

#include "src/tools/outcome.hpp"
#include "tallis/api_articles.hpp"

namespace corvane::tools::articles {

asio::awaitable<ToolResult> list_articles(ListArticlesArgs args,
                                          const tallis::TrackerClient& client) {
  // An absent project, query or top is passed on as an empty optional; this body adds no defaults
  // of its own.
  auto articles = co_await tallis::list_articles(client, std::move(args.project_short_name),
                                                 std::move(args.query), args.top);
  // Success prints the article list as pretty JSON and failure becomes a protocol error, as in
  // each print_result call below.
  co_return print_result(articles);
}

asio::awaitable<ToolResult> get_article(ArticleIdArgs args, const tallis::TrackerClient& client) {
  auto article = co_await tallis::get_article(client, std::move(args.id));
  co_return print_result(article);
}

asio::awaitable<ToolResult> create_article(CreateArticleArgs args,
                                           const tallis::TrackerClient& client) {
  // Only content gets a default, the empty string; an absent parent_id stays absent inside
  // NewArticle.
  tallis::NewArticle article{
      .project_short_name = std::move(args.project_short_name),
      .summary = std::move(args.summary),
      .content = std::move(args.content).value_or(std::string()),
      .parent_id = std::move(args.parent_id),
  };
  auto created = co_await tallis::create_article(client, std::move(article));
  co_return print_result(created);
}

asio::awaitable<ToolResult> update_article(UpdateArticleArgs args,
                                           const tallis::TrackerClient& client) {
  // Summary and content stay optional, so either may be left out; this body does not reject a call
  // that omits both.
  auto updated = co_await tallis::update_article(client, std::move(args.id),
                                                 std::move(args.summary), std::move(args.content));
  co_return print_result(updated);
}

asio::awaitable<ToolResult> delete_article(ArticleIdArgs args,
                                           const tallis::TrackerClient& client) {
  // The ID is passed as an lvalue, not moved, because it is still needed for the acknowledgement;
  // moving it first would echo an unspecified string.
  auto deleted = co_await tallis::delete_article(client, args.id);
  if (!deleted) co_return std::unexpected(to_protocol_error(deleted.error()));
  // The acknowledgement carries only the ID from the arguments, not anything the tracker returned.
  co_return to_pretty_json_text(DeleteArticleAck{.deleted_article_id = std::move(args.id)});
}

}  // namespace corvane::tools::articles
