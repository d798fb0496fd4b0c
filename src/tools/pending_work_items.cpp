// src/tools/pending_work_items.cpp - placeholder bodies until the real ones replace this file.
#include "src/tools/work_items.hpp"

namespace corvane::tools::work_items {

// Fails on every call without contacting the tracker, with code -32603, a message naming
// list_work_items, and an empty third member.
asio::awaitable<ToolOutcome> list_work_items(ListWorkItemsArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: list_work_items", {}});
}
// The same failing answer, naming add_work_item.
asio::awaitable<ToolOutcome> add_work_item(AddWorkItemArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: add_work_item", {}});
}
// The same failing answer, naming delete_work_item.
asio::awaitable<ToolOutcome> delete_work_item(DeleteWorkItemArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: delete_work_item", {}});
}

}  // namespace corvane::tools::work_items
