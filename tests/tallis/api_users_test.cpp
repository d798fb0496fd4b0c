// tests/tallis/api_users_test.cpp - user calls against the fake tracker.
#include "tallis/api_users.hpp"

#include <gtest/gtest.h>

#include "tests/tallis/api_test_helpers.hpp"

namespace {

using tallis::TrackerClient;
using tallis_test::CallCase;
using tallis_test::calling;
using tallis_test::run_cases;

// Query appended to every user request target in these tests, after "/api/users/me", after
// "/api/users/{login}", and after "/api/users" followed by the paging tail.
const std::string user_fields = "?fields=id,login,fullName,email,banned";
// A tracker answer for one user, with a null email and an extra "$type" member.
const std::string ann =
    R"({"id":"1-1","login":"ann","fullName":"Ann","email":null,"banned":true,"$type":"User"})";
// How `ann` reads back once written: the null email becomes "" and "$type" is dropped, so the
// decoder takes a null email as empty and ignores unknown members.
const std::string ann_written =
    R"({"id":"1-1","login":"ann","fullName":"Ann","email":"","banned":true})";

TEST(UserCalls, CurrentUserAndUserByLogin) {
  // Each call gets a `calling` wrapper around `get_user`, with the login captured by value so that
  // each case keeps its own copy.
  auto get = [](std::string login) {
    return calling([login](const TrackerClient& c) { return tallis::get_user(c, login); });
  };
  // In the encoding case, the space, "+" and "@" of the login are each percent-encoded inside one
  // path segment. A "." login fails before anything is sent, so no request is recorded.
  run_cases({
      {.name = "current user",
       .routes = {{"GET", "/api/users/me" + user_fields, {{200, ann}}}},
       .call = calling([](const TrackerClient& c) { return tallis::get_current_user(c); }),
       .requests = {"GET /api/users/me" + user_fields},
       .outcome = ann_written},
      {.name = "an empty object reads as an empty user",
       .routes = {{"GET", "/api/users/me" + user_fields, {{200, "{}"}}}},
       .call = calling([](const TrackerClient& c) { return tallis::get_current_user(c); }),
       .requests = {"GET /api/users/me" + user_fields},
       .outcome = R"({"id":"","login":"","fullName":"","email":"","banned":false})"},
      {.name = "by login",
       .routes = {{"GET", "/api/users/ann" + user_fields, {{200, ann}}}},
       .call = get("ann"),
       .requests = {"GET /api/users/ann" + user_fields},
       .outcome = ann_written},
      {.name = "login percent-encoded",
       .routes = {{"GET", "/api/users/a%20b%2Bc%40x" + user_fields, {{200, ann}}}},
       .call = get("a b+c@x"),
       .requests = {"GET /api/users/a%20b%2Bc%40x" + user_fields},
       .outcome = ann_written},
      {.name = "unknown login",
       .routes = {{"GET", "/api/users/nobody" + user_fields, {{404, R"({"error":"Not Found"})"}}}},
       .call = get("nobody"),
       .requests = {"GET /api/users/nobody" + user_fields},
       .outcome = "error: HTTP 404 from {base}/api/users/nobody" + user_fields +
                  R"(: {"error":"Not Found"})"},
      {.name = "a dot-segment login is refused",
       .routes = {},
       .call = get("."),
       .requests = {},
       .outcome = R"(error: login must not be "." or "..")"},
  });
}

// No query and an empty query both leave "query" out of the target. A blank query is still sent,
// encoded, and a count of 0 is sent as it is. "$top" always comes before "query".
TEST(UserCalls, ListUsersPutsTheCountBeforeTheQuery) {
  struct {
    std::optional<std::string> query;
    std::uint32_t top;
    std::string tail;  // what follows the field list in the request target
  } cases[] = {
      {std::nullopt, 100, "&$top=100"},
      {"ann", 5, "&$top=5&query=ann"},
      {"", 100, "&$top=100"},
      {"  ", 100, "&$top=100&query=%20%20"},
      {"a+b", 0, "&$top=0&query=a%2Bb"},
  };
  std::vector<CallCase> calls;
  // One case per row, named by its expected tail.
  for (const auto& c : cases) {
    calls.push_back(
        {.name = c.tail,
         .routes = {{"GET", "/api/users" + user_fields + c.tail, {{200, "[" + ann + "]"}}}},
         .call = calling([c](const TrackerClient& client) {
           // `c` is copied into the lambda, so the `Call` outlives this loop pass.
           return tallis::list_users(client, c.query, c.top);
         }),
         .requests = {"GET /api/users" + user_fields + c.tail},
         .outcome = "[" + ann_written + "]"});
  }
  // A null element fails the decoding of the whole list rather than being skipped. Column 5 is the
  // last character of "[null".
  calls.push_back({.name = "a user entry that is null fails the list",
                   .routes = {{"GET", "/api/users" + user_fields + "&$top=1", {{200, "[null]"}}}},
                   .call = calling([](const TrackerClient& client) {
                     return tallis::list_users(client, std::nullopt, 1);
                   }),
                   .requests = {"GET /api/users" + user_fields + "&$top=1"},
                   .outcome = "error: decode response from {base}/api/users" + user_fields +
                              "&$top=1: invalid type: null, expected struct User at line 1 "
                              "column 5"});
  run_cases(calls);
}

}  // namespace
