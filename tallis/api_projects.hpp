// tallis/api_projects.hpp - project calls: the project list, look-ups by short name, State values
// and VCS integration processors.
#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <vector>

#include "tallis/client.hpp"
#include "tallis/errors.hpp"
#include "tallis/records.hpp"

namespace tallis {

/// Every project in the tracker's order, fetched in pages of 100 until a page holds fewer; one
/// failed page fails the whole call with its request error.
asio::awaitable<ClientResult<std::vector<Project>>> list_projects(const TrackerClient& client);

/// The first listed project whose short name equals `short_name` byte for byte; fails with
/// "project '{short_name}' not found" when none does, or with the listing's request error.
asio::awaitable<ClientResult<Project>> get_project(const TrackerClient& client,
                                                   std::string short_name);

/// The id of the project `get_project` finds; fails as `get_project` does.
asio::awaitable<ClientResult<std::string>> resolve_project_id(const TrackerClient& client,
                                                              std::string short_name);

/// The values of the project's first custom field named "State" that has a bundle with a values
/// array, in order, looked for in all of the project's custom fields (fetched in pages of 100);
/// empty when there is none; fails as `get_project` does, with a page's request error, or with
/// "decode state value: {reader text}" for the first value that does not read.
asio::awaitable<ClientResult<std::vector<BundleValue>>> list_project_states(
    const TrackerClient& client, std::string short_name);

/// The project's VCS integration processors, one per element of its processors array; an answer
/// of another shape gives the empty list or empty members, never a failure of its own; fails as
/// `get_project` does or with the request error.
asio::awaitable<ClientResult<std::vector<VcsProcessor>>> list_vcs_processors(
    const TrackerClient& client, std::string short_name);

}  // namespace tallis
