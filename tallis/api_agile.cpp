// tallis/api_agile.cpp - agile board and sprint calls.
#include "tallis/api_agile.hpp"

#include <utility>

#include "tallis/api_issues.hpp"
#include "tallis/api_pages_internal.hpp"
#include "tallis/text.hpp"

namespace tallis {

asio::awaitable<ClientResult<std::vector<AgileBoard>>> list_boards(const TrackerClient& client) {
  // Only id and name are asked for, which is all that find_board compares and list_sprints
  // forwards.
  auto boards = co_await get_json_pages<AgileBoard>(client, "/api/agiles?fields=id,name");
  co_return client_result(std::move(boards));
}

asio::awaitable<ClientResult<AgileBoard>> find_board(const TrackerClient& client,
                                                     std::string board_name) {
  auto boards = co_await list_boards(client);
  if (!boards) co_return std::unexpected(std::move(boards).error());
  // Linear scan in list order; the list is dropped on return, so the matching board is moved out,
  // and an empty list falls through to board-not-found.
  for (AgileBoard& board : *boards) {
    if (board.name == board_name) co_return std::move(board);
  }
  co_return std::unexpected(ClientError::board_not_found(std::move(board_name)));
}

asio::awaitable<ClientResult<std::vector<Sprint>>> list_board_sprints(const TrackerClient& client,
                                                                      std::string board_id) {
  // The id goes through path_segment before it is put into the URL; its error, labelled "board
  // id", is returned with no request made.
  auto id = path_segment(board_id, "board id");
  if (!id) co_return std::unexpected(std::move(id).error());
  auto sprints = co_await get_json_pages<Sprint>(
      client, "/api/agiles/" + *id + "/sprints?fields=id,name,isCurrent,start,finish");
  co_return client_result(std::move(sprints));
}

asio::awaitable<ClientResult<std::vector<Sprint>>> list_sprints(const TrackerClient& client,
                                                                std::string board_name) {
  auto board = co_await find_board(client, std::move(board_name));
  if (!board) co_return std::unexpected(std::move(board).error());
  // The board is no longer needed, so its id is moved into the sprint request.
  auto sprints = co_await list_board_sprints(client, std::move(board->id));
  co_return std::move(sprints);
}

asio::awaitable<ClientResult<void>> set_issue_sprint(const TrackerClient& client,
                                                     std::vector<std::string> issue_ids,
                                                     std::string board_name,
                                                     std::string sprint_name) {
  if (is_blank(board_name))
    co_return std::unexpected(ClientError::message("board name is required"));
  if (is_blank(sprint_name)) {
    co_return std::unexpected(ClientError::message("sprint name is required"));
  }
  if (issue_ids.empty()) {
    co_return std::unexpected(ClientError::message("at least one issue id is required"));
  }
  // For example board "Team A" and sprint "Sprint 3" give "Board {Team A} {Sprint 3}"; the checks
  // above run in order, so two blank names report only the board.
  std::string command = "Board {" + board_name + "} {" + sprint_name + "}";
  auto applied = co_await apply_command(client, std::move(issue_ids), std::move(command));
  co_return applied;
}

}  // namespace tallis
