// tallis/api_articles.hpp - knowledge-base article calls: listing, reading, creating, updating
// and deleting articles.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tallis/client.hpp"
#include "tallis/errors.hpp"
#include "tallis/records.hpp"

namespace tallis {

/// The input of an article creation; values are sent as given, untrimmed.
struct NewArticle {
  std::string project_short_name{};
  std::string summary{};
  std::string content{};                   // empty when the caller has none
  std::optional<std::string> parent_id{};  // sent only when given and not empty
};

/// Articles in the tracker's order, filtered by the search text made of the project short name
/// ("project: {NAME}", followed by " " and the query when the query is not blank) or else the
/// query as given; a count is sent only when `top` is given; fails with the request error.
asio::awaitable<ClientResult<std::vector<Article>>> list_articles(
    const TrackerClient& client, std::optional<std::string> project_short_name,
    std::optional<std::string> query, std::optional<std::uint32_t> top);

/// One article by id; fails with the request error.
asio::awaitable<ClientResult<Article>> get_article(const TrackerClient& client,
                                                   std::string article_id);

/// Creates the article in the project with that short name and returns the tracker's answer;
/// fails before any request with "project short name is required" or then "article summary is
/// required" (blank texts), then as `resolve_project_id` does, then with the POST's request error.
asio::awaitable<ClientResult<Article>> create_article(const TrackerClient& client,
                                                      NewArticle article);

/// Sends the given summary and content (an empty text counts as given) and returns the updated
/// article; fails without a request with "nothing to update: pass at least one of summary,
/// content" when neither is given, else with the POST's request error.
asio::awaitable<ClientResult<Article>> update_article(const TrackerClient& client,
                                                      std::string article_id,
                                                      std::optional<std::string> summary,
                                                      std::optional<std::string> content);

/// Deletes the article with one DELETE; fails with the request error.
asio::awaitable<ClientResult<void>> delete_article(const TrackerClient& client,
                                                   std::string article_id);

}  // namespace tallis
