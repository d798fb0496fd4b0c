// src/tools/pending_comments.cpp - placeholder bodies until the real ones replace this file.
#include "src/tools/comments.hpp"

namespace corvane::tools::comments {

asio::awaitable<ToolOutcome> list_comments(ListCommentsArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: list_comments", {}});
}
asio::awaitable<ToolOutcome> add_comment(AddCommentArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: add_comment", {}});
}

}  // namespace corvane::tools::comments
