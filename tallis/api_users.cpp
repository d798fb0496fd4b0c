// tallis/api_users.cpp - user calls.
#include "tallis/api_users.hpp"

#include <string_view>
#include <utility>

#include "tallis/text.hpp"

namespace tallis {
namespace {

// Each user call asks for this same field list; it begins with "?", so it has to come first in the
// query string, and later parameters are joined with "&".
constexpr std::string_view user_fields = "?fields=id,login,fullName,email,banned";

}  // namespace

asio::awaitable<ClientResult<User>> get_current_user(const TrackerClient& client) {
  auto user = co_await client.get_json<User>("/api/users/me" + std::string(user_fields));
  co_return client_result(std::move(user));
}

asio::awaitable<ClientResult<User>> get_user(const TrackerClient& client, std::string login) {
  // A login that path_segment refuses is returned as its error before any request is sent.
  auto segment = path_segment(login, "login");
  if (!segment) co_return std::unexpected(std::move(segment).error());
  auto user = co_await client.get_json<User>("/api/users/" + *segment + std::string(user_fields));
  co_return client_result(std::move(user));
}

asio::awaitable<ClientResult<std::vector<User>>> list_users(const TrackerClient& client,
                                                            std::optional<std::string> query,
                                                            std::uint32_t top) {
  // The count comes before the query here, unlike the article listing.
  std::string path = "/api/users" + std::string(user_fields) + "&$top=" + std::to_string(top);
  // An absent or empty query is left out, while a query of blanks is still sent, percent-encoded.
  // For top 20 and query "ann" the path ends "&$top=20&query=" followed by the encoded query.
  if (query && !query->empty()) {
    path += "&query=";
    path += percent_encode(*query);
  }
  auto users = co_await client.get_json<std::vector<User>>(std::move(path));
  co_return client_result(std::move(users));
}

}  // namespace tallis
