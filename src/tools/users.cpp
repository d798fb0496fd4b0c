// src/tools/users.cpp - bodies of the user tools.
#include "src/tools/users.hpp"

#include <utility>

#include "src/tools/outcome.hpp"
#include "tallis/api_users.hpp"

namespace corvane::tools::users {

// The count asked for when the caller gives none.
constexpr std::uint32_t default_user_count = 100;

asio::awaitable<ToolResult> get_current_user(NoArgs, const tallis::TrackerClient& client) {
  // Awaits the tracker call and hands its result, success or error, straight to print_result; the
  // empty arguments are never read.
  auto user = co_await tallis::get_current_user(client);
  co_return print_result(user);
}

asio::awaitable<ToolResult> list_users(ListUsersArgs args, const tallis::TrackerClient& client) {
  // An absent `top` becomes default_user_count, 100, while a given 0 is passed as 0, since
  // value_or replaces only absence; the query is moved, so an absent query stays absent.
  auto users = co_await tallis::list_users(client, std::move(args.query),
                                           args.top.value_or(default_user_count));
  co_return print_result(users);
}

asio::awaitable<ToolResult> get_user(GetUserArgs args, const tallis::TrackerClient& client) {
  auto user = co_await tallis::get_user(client, std::move(args.login));
  co_return print_result(user);
}

}  // namespace corvane::tools::users
