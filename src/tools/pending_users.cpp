// src/tools/pending_users.cpp - placeholder bodies until the real ones replace this file.
#include "src/tools/users.hpp"

namespace corvane::tools::users {

// Fails on every call without contacting the tracker, with code -32603, a message naming
// get_current_user, and an empty third member.
asio::awaitable<ToolOutcome> get_current_user(NoArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: get_current_user", {}});
}
// The same failing answer, naming list_users.
asio::awaitable<ToolOutcome> list_users(ListUsersArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: list_users", {}});
}
// The same failing answer, naming get_user.
asio::awaitable<ToolOutcome> get_user(GetUserArgs, const tallis::TrackerClient&) {
  co_return std::unexpected(ProtocolError{-32603, "tool body not built yet: get_user", {}});
}

}  // namespace corvane::tools::users
