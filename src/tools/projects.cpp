// src/tools/projects.cpp - bodies of the project tools.
#include "src/tools/projects.hpp"

#include <utility>

#include "src/tools/outcome.hpp"
#include "tallis/api_projects.hpp"

namespace corvane::tools::projects {

// Needs no arguments; the client result is printed as pretty JSON or turned into a protocol error.
asio::awaitable<ToolResult> list_projects(NoArgs, const tallis::TrackerClient& client) {
  auto projects = co_await tallis::list_projects(client);
  co_return print_result(projects);
}

// The short name is moved into the client call unchecked, and an unknown name surfaces only as the
// client's error.
asio::awaitable<ToolResult> get_project(ProjectRefArgs args, const tallis::TrackerClient& client) {
  auto project = co_await tallis::get_project(client, std::move(args.short_name));
  co_return print_result(project);
}

// Prints the project's states or the client error; the short name is passed on as given.
asio::awaitable<ToolResult> list_project_states(ProjectRefArgs args,
                                                const tallis::TrackerClient& client) {
  auto states = co_await tallis::list_project_states(client, std::move(args.short_name));
  co_return print_result(states);
}

// The tool name differs from the client function it calls, tallis::list_vcs_processors.
asio::awaitable<ToolResult> list_project_vcs_processors(ProjectRefArgs args,
                                                        const tallis::TrackerClient& client) {
  // The short name is moved into the call, and the result or client error goes through
  // print_result.
  auto processors = co_await tallis::list_vcs_processors(client, std::move(args.short_name));
  co_return print_result(processors);
}

}  // namespace corvane::tools::projects
