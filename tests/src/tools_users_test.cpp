// tests/src/tools_users_test.cpp - the user tool bodies against the fake tracker.
#include "src/tools/users.hpp"

#include <gtest/gtest.h>

#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace users = corvane::tools::users;
using corvane_test::tool_call;
using tallis::TrackerClient;
using tallis_test::run_cases;

const std::string user_fields = "?fields=id,login,fullName,email,banned";
const std::string ann =
    R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x","banned":false})";
const std::string ann_printed =
    "{\n"
    "  \"id\": \"1-1\",\n"
    "  \"login\": \"ann\",\n"
    "  \"fullName\": \"Ann\",\n"
    "  \"email\": \"a@x\",\n"
    "  \"banned\": false\n"
    "}";

TEST(UserTools, PrintResultsOrErrors) {
  run_cases({
      {.name = "get_current_user",
       .routes = {{"GET", "/api/users/me" + user_fields, {{200, ann}}}},
       .call = tool_call([](const TrackerClient& c) { return users::get_current_user({}, c); }),
       .requests = {"GET /api/users/me" + user_fields},
       .outcome = ann_printed},
      {.name = "list_users without top asks for 100",
       .routes = {{"GET", "/api/users" + user_fields + "&$top=100", {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) { return users::list_users({}, c); }),
       .requests = {"GET /api/users" + user_fields + "&$top=100"},
       .outcome = "[]"},
      {.name = "list_users with top 0 and a query",
       .routes = {{"GET", "/api/users" + user_fields + "&$top=0&query=an%20n", {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return users::list_users({.query = "an n", .top = 0}, c);
       }),
       .requests = {"GET /api/users" + user_fields + "&$top=0&query=an%20n"},
       .outcome = "[]"},
      {.name = "get_user",
       .routes = {{"GET", "/api/users/ann" + user_fields, {{200, ann}}}},
       .call =
           tool_call([](const TrackerClient& c) { return users::get_user({.login = "ann"}, c); }),
       .requests = {"GET /api/users/ann" + user_fields},
       .outcome = ann_printed},
      {.name = "get_user: unknown login",
       .routes = {{"GET", "/api/users/nobody" + user_fields, {{404, "<html>Not Found</html>"}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return users::get_user({.login = "nobody"}, c); }),
       .requests = {"GET /api/users/nobody" + user_fields},
       .outcome = "error -32603: HTTP 404 from {base}/api/users/nobody" + user_fields +
                  ": <html>Not Found</html>"},
  });
}

}  // namespace
