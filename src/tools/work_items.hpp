// src/tools/work_items.hpp - argument records and bodies of the time-tracking work item tools.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "src/arguments.hpp"
#include "src/results.hpp"

namespace tallis {
class TrackerClient;
}

namespace corvane::tools::work_items {

/// Arguments of `list_work_items`.
struct ListWorkItemsArgs {
  std::string issue_id;
};
constexpr auto json_fields(const ListWorkItemsArgs*) {
  return std::tuple{
      required_text_arg("issue_id", &ListWorkItemsArgs::issue_id, issue_id_description)};
}
constexpr std::string_view json_name(const ListWorkItemsArgs*) {
  return "ListWorkItemsArgs";
}

/// Arguments of `add_work_item`; `minutes` 0 reads and is refused by the client's check.
struct AddWorkItemArgs {
  std::string issue_id;
  std::uint32_t minutes = 0;
  std::string description;
};
constexpr auto json_fields(const AddWorkItemArgs*) {
  return std::tuple{required_text_arg("issue_id", &AddWorkItemArgs::issue_id, issue_id_description),
                    required_u32_arg("minutes", &AddWorkItemArgs::minutes,
                                     "Duration of the work in minutes (must be positive)."),
                    required_text_arg("description", &AddWorkItemArgs::description,
                                      "Description of the work performed (required by YouTrack).")};
}
constexpr std::string_view json_name(const AddWorkItemArgs*) {
  return "AddWorkItemArgs";
}

/// Arguments of `delete_work_item`.
struct DeleteWorkItemArgs {
  std::string issue_id;
  std::string work_item_id;
};
constexpr auto json_fields(const DeleteWorkItemArgs*) {
  return std::tuple{
      required_text_arg("issue_id", &DeleteWorkItemArgs::issue_id, issue_id_description),
      required_text_arg("work_item_id", &DeleteWorkItemArgs::work_item_id, "The work item's ID.")};
}
constexpr std::string_view json_name(const DeleteWorkItemArgs*) {
  return "DeleteWorkItemArgs";
}

/// An issue's work items.
asio::awaitable<ToolResult> list_work_items(ListWorkItemsArgs args,
                                            const tallis::TrackerClient& client);
/// Logs a work item; answers the acknowledgement with "issue_id" and "minutes".
asio::awaitable<ToolResult> add_work_item(AddWorkItemArgs args,
                                          const tallis::TrackerClient& client);
/// Deletes a work item; answers the acknowledgement with "deleted_work_item_id".
asio::awaitable<ToolResult> delete_work_item(DeleteWorkItemArgs args,
                                             const tallis::TrackerClient& client);

}  // namespace corvane::tools::work_items
