// src/tools/users.hpp - argument records and bodies of the user tools.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "src/arguments.hpp"
#include "src/results.hpp"

namespace tallis {
class TrackerClient;
}

namespace corvane::tools::users {

/// Arguments of `get_current_user`: none; every object fits.
struct NoArgs {};
constexpr auto json_fields(const NoArgs*) {
  return std::tuple{};
}
constexpr std::string_view json_name(const NoArgs*) {
  return "NoArgs";
}

/// Arguments of `list_users`; an absent `top` stands for 100.
struct ListUsersArgs {
  std::optional<std::string> query;
  std::optional<std::uint32_t> top;
};
constexpr auto json_fields(const ListUsersArgs*) {
  return std::tuple{
      optional_text_arg("query", &ListUsersArgs::query,
                        "Query string to filter users (matches login, full name, or email)."),
      optional_u32_arg("top", &ListUsersArgs::top,
                       "Maximum number of users to return (default 100).")};
}
constexpr std::string_view json_name(const ListUsersArgs*) {
  return "ListUsersArgs";
}

/// Arguments of `get_user`.
struct GetUserArgs {
  std::string login;
};
constexpr auto json_fields(const GetUserArgs*) {
  return std::tuple{required_text_arg("login", &GetUserArgs::login, "User login to look up.")};
}
constexpr std::string_view json_name(const GetUserArgs*) {
  return "GetUserArgs";
}

/// The user the token belongs to.
asio::awaitable<ToolResult> get_current_user(NoArgs args, const tallis::TrackerClient& client);
/// Users, optionally filtered by a query.
asio::awaitable<ToolResult> list_users(ListUsersArgs args, const tallis::TrackerClient& client);
/// One user by login.
asio::awaitable<ToolResult> get_user(GetUserArgs args, const tallis::TrackerClient& client);

}  // namespace corvane::tools::users
