// tallis/api_comments.cpp - comment calls.
#include "tallis/api_comments.hpp"

#include <string_view>
#include <tuple>
#include <utility>

#include "platform/json/record.hpp"
#include "tallis/text.hpp"

namespace tallis {
namespace {

// The body of a new comment.
struct NewComment {
  std::string text{};
};
constexpr std::string_view json_name(const NewComment*) {
  return "NewComment";
}
constexpr auto json_fields(const NewComment*) {
  // The body is the single member {"text": ...}.
  return std::tuple{platform::json::text("text", &NewComment::text)};
}

}  // namespace

asio::awaitable<ClientResult<void>> add_comment(const TrackerClient& client, std::string issue_id,
                                                std::string text) {
  // The issue path is built with this suffix; a bad issue id ends the call on the next line,
  // before any request.
  auto path = issue_path(issue_id, "/comments?fields=id,text");
  if (!path) co_return std::unexpected(std::move(path).error());
  // The text is moved into the body unchanged; blank or empty text is not refused here.
  const NewComment body{std::move(text)};
  auto posted = co_await client.post_json(std::move(*path), body);
  co_return client_result(std::move(posted));
}

}  // namespace tallis
