// tallis/api_agile.hpp - agile calls: the board list, a board by name, its sprints, and putting
// issues on a sprint.
#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <vector>

#include "tallis/client.hpp"
#include "tallis/errors.hpp"
#include "tallis/records.hpp"

namespace tallis {

/// Every agile board in the tracker's order, fetched in pages of 100 until a page holds fewer; one
/// failed page fails the whole call with its request error.
asio::awaitable<ClientResult<std::vector<AgileBoard>>> list_boards(const TrackerClient& client);

/// The first listed board whose name equals `board_name` byte for byte; fails with the
/// board-not-found error ("board '{board_name}' not found") or the listing's request error.
asio::awaitable<ClientResult<AgileBoard>> find_board(const TrackerClient& client,
                                                     std::string board_name);

/// All sprints of the board, fetched in pages of 100 until a page holds fewer; one failed page
/// fails the whole call and nothing gathered before it is returned.
asio::awaitable<ClientResult<std::vector<Sprint>>> list_board_sprints(const TrackerClient& client,
                                                                      std::string board_id);

/// `find_board` then `list_board_sprints` with its id; no sprint request when the board is missing.
asio::awaitable<ClientResult<std::vector<Sprint>>> list_sprints(const TrackerClient& client,
                                                                std::string board_name);

/// Puts the issues on the sprint with the command "Board {board_name} {sprint_name}" (names
/// untrimmed, nothing looked up); fails before any request with "board name is required", then
/// "sprint name is required" (blank names), then "at least one issue id is required", then as
/// `apply_command` does.
asio::awaitable<ClientResult<void>> set_issue_sprint(const TrackerClient& client,
                                                     std::vector<std::string> issue_ids,
                                                     std::string board_name,
                                                     std::string sprint_name);

}  // namespace tallis
