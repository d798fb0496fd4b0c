// src/tools/comments.hpp - argument records and bodies of the comment tools.
#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <tuple>

#include "src/arguments.hpp"
#include "src/results.hpp"

namespace tallis {
class TrackerClient;
}

namespace corvane::tools::comments {

/// Arguments of `list_comments`.
struct ListCommentsArgs {
  std::string issue_id;
};
constexpr auto json_fields(const ListCommentsArgs*) {
  return std::tuple{
      required_text_arg("issue_id", &ListCommentsArgs::issue_id, issue_id_description)};
}
constexpr std::string_view json_name(const ListCommentsArgs*) {
  return "ListCommentsArgs";
}

/// Arguments of `add_comment`.
struct AddCommentArgs {
  std::string issue_id;
  std::string text;
};
constexpr auto json_fields(const AddCommentArgs*) {
  return std::tuple{required_text_arg("issue_id", &AddCommentArgs::issue_id, issue_id_description),
                    required_text_arg("text", &AddCommentArgs::text, "Comment text (Markdown).")};
}
constexpr std::string_view json_name(const AddCommentArgs*) {
  return "AddCommentArgs";
}

/// An issue's comments with author and timestamps.
asio::awaitable<ToolResult> list_comments(ListCommentsArgs args,
                                          const tallis::TrackerClient& client);
/// Adds a comment; answers the acknowledgement with "issue_id".
asio::awaitable<ToolResult> add_comment(AddCommentArgs args, const tallis::TrackerClient& client);

}  // namespace corvane::tools::comments
