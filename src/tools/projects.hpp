// src/tools/projects.hpp - argument records and bodies of the project tools.
#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <tuple>

#include "src/arguments.hpp"
#include "src/results.hpp"

namespace tallis {
class TrackerClient;
}

namespace corvane::tools::projects {

/// Arguments of `list_projects`: none; every object fits.
struct NoArgs {};
constexpr auto json_fields(const NoArgs*) {
  return std::tuple{};
}
constexpr std::string_view json_name(const NoArgs*) {
  return "NoArgs";
}

/// Arguments of `get_project`, `list_project_states` and `list_project_vcs_processors`.
struct ProjectRefArgs {
  std::string short_name;
};
constexpr auto json_fields(const ProjectRefArgs*) {
  return std::tuple{required_text_arg("short_name", &ProjectRefArgs::short_name,
                                      "Project short name (e.g. `PROJ`).")};
}
constexpr std::string_view json_name(const ProjectRefArgs*) {
  return "ProjectRefArgs";
}

/// Every project.
asio::awaitable<ToolResult> list_projects(NoArgs args, const tallis::TrackerClient& client);
/// One project by short name.
asio::awaitable<ToolResult> get_project(ProjectRefArgs args, const tallis::TrackerClient& client);
/// The State values of a project's State field.
asio::awaitable<ToolResult> list_project_states(ProjectRefArgs args,
                                                const tallis::TrackerClient& client);
/// A project's VCS integration processors.
asio::awaitable<ToolResult> list_project_vcs_processors(ProjectRefArgs args,
                                                        const tallis::TrackerClient& client);

}  // namespace corvane::tools::projects
