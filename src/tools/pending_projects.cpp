// src/tools/pending_projects.cpp - placeholder bodies until the real ones replace this file.
#include "src/tools/projects.hpp"

namespace corvane::tools::projects {

// Fails on every call without contacting the tracker: the error carries code -32603, a message
// naming list_projects, and an empty third member.
asio::awaitable<ToolOutcome> list_projects(NoArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: list_projects", {}});
}
// The same failing answer, naming get_project.
asio::awaitable<ToolOutcome> get_project(ProjectRefArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: get_project", {}});
}
// The same failing answer, naming list_project_states.
asio::awaitable<ToolOutcome> list_project_states(ProjectRefArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(
      ProtocolError{-32603, "tool body not built yet: list_project_states", {}});
}
// The same failing answer, naming list_project_vcs_processors.
asio::awaitable<ToolOutcome> list_project_vcs_processors(ProjectRefArgs,
                                                         const tallis::TrackerClient&) {
  co_return std::unexpected(
      ProtocolError{-32603, "tool body not built yet: list_project_vcs_processors", {}});
}

}  // namespace corvane::tools::projects
