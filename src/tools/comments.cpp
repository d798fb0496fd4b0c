// src/tools/comments.cpp - bodies of the comment tools.
#include "src/tools/comments.hpp"

#include <utility>

#include "src/tools/outcome.hpp"
#include "tallis/api_comments.hpp"
#include "tallis/api_issues.hpp"

namespace corvane::tools::comments {

asio::awaitable<ToolResult> list_comments(ListCommentsArgs args,
                                          const tallis::TrackerClient& client) {
  // The whole detail is fetched; a failed comments fetch shows only as a warning, which is dropped
  // with everything but the comments.
  auto detail = co_await tallis::get_issue_detail(client, std::move(args.issue_id));
  if (!detail) co_return std::unexpected(to_protocol_error(detail.error()));
  co_return to_pretty_json_text(detail->comments);
}

asio::awaitable<ToolResult> add_comment(AddCommentArgs args, const tallis::TrackerClient& client) {
  auto added = co_await tallis::add_comment(client, args.issue_id, std::move(args.text));
  if (!added) co_return std::unexpected(to_protocol_error(added.error()));
  co_return to_pretty_json_text(AddCommentAck{.issue_id = std::move(args.issue_id)});
}

}  // namespace corvane::tools::comments
