// src/tools/agile.hpp - argument records and bodies of the agile board and sprint tools.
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

namespace corvane::tools::agile {

/// Arguments of `list_boards`: none; every object fits.
struct NoArgs {};
constexpr auto json_fields(const NoArgs*) {
  return std::tuple{};
}
constexpr std::string_view json_name(const NoArgs*) {
  return "NoArgs";
}

/// Arguments of `list_sprints`.
struct ListSprintsArgs {
  std::string board_name;
};
constexpr auto json_fields(const ListSprintsArgs*) {
  return std::tuple{required_text_arg("board_name", &ListSprintsArgs::board_name,
                                      "Name of the agile board whose sprints to list.")};
}
constexpr std::string_view json_name(const ListSprintsArgs*) {
  return "ListSprintsArgs";
}

/// Arguments of `set_issue_sprint`.
struct SetSprintArgs {
  std::string issue_id;
  std::string board_name;
  std::string sprint_name;
};
constexpr auto json_fields(const SetSprintArgs*) {
  return std::tuple{required_text_arg("issue_id", &SetSprintArgs::issue_id, issue_id_description),
                    required_text_arg("board_name", &SetSprintArgs::board_name,
                                      "Name of the agile board the sprint belongs to."),
                    required_text_arg("sprint_name", &SetSprintArgs::sprint_name,
                                      "Name of the sprint to assign the issue to.")};
}
constexpr std::string_view json_name(const SetSprintArgs*) {
  return "SetSprintArgs";
}

/// Every agile board (id and name).
asio::awaitable<ToolResult> list_boards(NoArgs args, const tallis::TrackerClient& client);
/// The sprints of the board with exactly this name.
asio::awaitable<ToolResult> list_sprints(ListSprintsArgs args, const tallis::TrackerClient& client);
/// Puts an issue into a sprint; answers the acknowledgement with "issue_id", "board", "sprint".
asio::awaitable<ToolResult> set_issue_sprint(SetSprintArgs args,
                                             const tallis::TrackerClient& client);

}  // namespace corvane::tools::agile
