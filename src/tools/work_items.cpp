// src/tools/work_items.cpp - bodies of the time-tracking work item tools.
#include "src/tools/work_items.hpp"

#include <utility>

#include "src/tools/outcome.hpp"
#include "tallis/api_work_items.hpp"

namespace corvane::tools::work_items {

asio::awaitable<ToolResult> list_work_items(ListWorkItemsArgs args,
                                            const tallis::TrackerClient& client) {
  // The issue id is moved into the call, and the result, success or error, goes to print_result
  // unchanged.
  auto work_items = co_await tallis::list_work_items(client, std::move(args.issue_id));
  co_return print_result(work_items);
}

asio::awaitable<ToolResult> add_work_item(AddWorkItemArgs args,
                                          const tallis::TrackerClient& client) {
  // The issue id is passed without moving because it is needed again for the acknowledgement
  // below; only the description is moved.
  auto added = co_await tallis::add_work_item(client, args.issue_id, args.minutes,
                                              std::move(args.description));
  // A failed call is turned into a protocol error and returned, so no acknowledgement is built.
  if (!added) co_return std::unexpected(to_protocol_error(added.error()));
  co_return to_pretty_json_text(
      AddWorkItemAck{.issue_id = std::move(args.issue_id), .minutes = args.minutes});
}

asio::awaitable<ToolResult> delete_work_item(DeleteWorkItemArgs args,
                                             const tallis::TrackerClient& client) {
  auto deleted =
      co_await tallis::delete_work_item(client, std::move(args.issue_id), args.work_item_id);
  if (!deleted) co_return std::unexpected(to_protocol_error(deleted.error()));
  // The acknowledgement echoes the requested work item id rather than anything from the tracker's
  // answer, which is only checked for failure.
  co_return to_pretty_json_text(
      DeleteWorkItemAck{.deleted_work_item_id = std::move(args.work_item_id)});
}

}  // namespace corvane::tools::work_items
