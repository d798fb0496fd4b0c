// src/tools/pending_articles.cpp - placeholder bodies until the real ones replace this file.
#include "src/tools/articles.hpp"

namespace corvane::tools::articles {

// Fails on every call without contacting the tracker: the error carries code -32603, a message
// naming list_articles, and an empty third member.
asio::awaitable<ToolOutcome> list_articles(ListArticlesArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: list_articles", {}});
}
// The same failing answer, naming get_article.
asio::awaitable<ToolOutcome> get_article(ArticleIdArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: get_article", {}});
}
// The same failing answer, naming create_article.
asio::awaitable<ToolOutcome> create_article(CreateArticleArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: create_article", {}});
}
// The same failing answer, naming update_article.
asio::awaitable<ToolOutcome> update_article(UpdateArticleArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: update_article", {}});
}
// The same failing answer, naming delete_article; nothing is deleted.
asio::awaitable<ToolOutcome> delete_article(ArticleIdArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: delete_article", {}});
}

}  // namespace corvane::tools::articles
