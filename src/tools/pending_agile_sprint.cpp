// src/tools/pending_agile_sprint.cpp - placeholder bodies until the real ones replace this file.
#include "src/tools/agile.hpp"

namespace corvane::tools::agile {

asio::awaitable<ToolOutcome> set_issue_sprint(SetSprintArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: set_issue_sprint", {}});
}

}  // namespace corvane::tools::agile
