// tests/src/tools_users_test.cpp - the user tool bodies against the fake tracker.
#include "src/tools/users.hpp"

#include <gtest/gtest.h>

#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace users = corvane::tools::users;
using corvane_test::run_tool_cases;
using corvane_test::tool_call;
using tallis::TrackerClient;

// The user as the fake tracker answers it: compact JSON on one line, with its fields in this
// order.
const std::string ann =
    R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x","banned":false})";
// The same user as the tool should print it: indented by two spaces, with the keys in the order
// the tracker sent them.
const std::string ann_printed =
    "{\n"
    "  \"id\": \"1-1\",\n"
    "  \"login\": \"ann\",\n"
    "  \"fullName\": \"Ann\",\n"
    "  \"email\": \"a@x\",\n"
    "  \"banned\": false\n"
    "}";

// Each case gives the fake tracker its routes and runs one tool call against it. It then checks
// how many requests were made and the exact text printed, which for a tracker error is the
// JSON-RPC style code and message.
TEST(UserTools, PrintResultsOrErrors) {
  run_tool_cases({
      {.name = "get_current_user",
       .routes = {{"GET", "/api/users/me", {{200, ann}}}},
       .call = tool_call([](const TrackerClient& c) { return users::get_current_user({}, c); }),
       .requests = 1,
       .outcome = ann_printed},
      {.name = "list_users without top asks for 100",
       .routes = {{"GET", "/api/users", {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) { return users::list_users({}, c); }),
       .requests = 1,
       .outcome = "[]",
       .sent = {"1 ?$top=100"}},
      {.name = "list_users with top 0 and a query",
       .routes = {{"GET", "/api/users", {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // A `top` of 0 is sent as "$top=0" rather than being replaced by the default of 100. The
         // space in the query goes out percent-encoded as "%20".
         return users::list_users({.query = "an n", .top = 0}, c);
       }),
       .requests = 1,
       .outcome = "[]",
       .sent = {"1 ?$top=0", "1 ?query=an%20n"}},
      {.name = "get_user",
       .routes = {{"GET", "/api/users/ann", {{200, ann}}}},
       .call =
           tool_call([](const TrackerClient& c) { return users::get_user({.login = "ann"}, c); }),
       .requests = 1,
       .outcome = ann_printed},
      {.name = "get_user: unknown login",
       .routes = {{"GET", "/api/users/nobody", {{404, "<html>Not Found</html>"}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return users::get_user({.login = "nobody"}, c); }),
       .requests = 1,
       .outcome = "error -32603: HTTP 404 from {base}{target 1}: <html>Not Found</html>"},
  });
}

}  // namespace
