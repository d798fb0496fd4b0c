// src/tools/pending_agile.cpp - placeholder bodies until the real ones replace this file.
#include "src/tools/agile.hpp"

namespace corvane::tools::agile {

asio::awaitable<ToolOutcome> list_boards(NoArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: list_boards", {}});
}
asio::awaitable<ToolOutcome> list_sprints(ListSprintsArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: list_sprints", {}});
}

}  // namespace corvane::tools::agile
