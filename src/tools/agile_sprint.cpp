// src/tools/agile_sprint.cpp - body of the sprint assignment tool.
#include "src/tools/agile.hpp"

#include <string>
#include <utility>
#include <vector>

#include "tallis/api_agile.hpp"

namespace corvane::tools::agile {

// The client call works on a list of issue IDs, so this tool sends a single ID and gets back only
// an acknowledgement built from its own arguments.
asio::awaitable<ToolResult> set_issue_sprint(SetSprintArgs args,
                                             const tallis::TrackerClient& client) {
  // The ID is copied into a one-element vector rather than moved, because args.issue_id is echoed
  // in the acknowledgement below.
  std::vector<std::string> issue_ids{args.issue_id};
  auto assigned = co_await tallis::set_issue_sprint(client, std::move(issue_ids), args.board_name,
                                                    args.sprint_name);
  // On failure the client error becomes the protocol error and no acknowledgement is produced.
  if (!assigned) co_return std::unexpected(to_protocol_error(assigned.error()));
  co_return to_pretty_json_text(SetIssueSprintAck{.issue_id = std::move(args.issue_id),
                                                  .board = std::move(args.board_name),
                                                  .sprint = std::move(args.sprint_name)});
}

}  // namespace corvane::tools::agile
