// tallis/api_agile.hpp - agile calls: the board list, a board by name and its sprints.
#pragma once

#include <string>
#include <vector>

#include <asio.hpp>

#include "tallis/client.hpp"
#include "tallis/client_error.hpp"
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

}  // namespace tallis
