// tallis/api_users.hpp - user calls: the current user, a user by login and the user list.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tallis/client.hpp"
#include "tallis/errors.hpp"
#include "tallis/records.hpp"

namespace tallis {

/// The user the token belongs to; fails with the request error.
asio::awaitable<ClientResult<User>> get_current_user(const TrackerClient& client);

/// The user with this login; fails with the request error (a 404 for an unknown login).
asio::awaitable<ClientResult<User>> get_user(const TrackerClient& client, std::string login);

/// Up to `top` users in the tracker's order, filtered by `query` when it is given and not empty
/// (sent untrimmed); fails with the request error.
asio::awaitable<ClientResult<std::vector<User>>> list_users(const TrackerClient& client,
                                                            std::optional<std::string> query,
                                                            std::uint32_t top);

}  // namespace tallis
