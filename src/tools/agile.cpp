// src/tools/agile.cpp - bodies of the agile board and sprint listing tools.
#include "src/tools/agile.hpp"

#include <utility>

#include "src/tools/outcome.hpp"
#include "tallis/api_agile.hpp"

namespace corvane::tools::agile {

// The argument record is empty and unused; the client's outcome goes to print_result, which forms
// the reply.
asio::awaitable<ToolResult> list_boards(NoArgs, const tallis::TrackerClient& client) {
  auto boards = co_await tallis::list_boards(client);
  co_return print_result(boards);
}

asio::awaitable<ToolResult> list_sprints(ListSprintsArgs args,
                                         const tallis::TrackerClient& client) {
  // The board name is moved out of the by-value record into the client call.
  auto sprints = co_await tallis::list_sprints(client, std::move(args.board_name));
  co_return print_result(sprints);
}

}  // namespace corvane::tools::agile
