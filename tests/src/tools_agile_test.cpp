// tests/src/tools_agile_test.cpp - the board and sprint listing tool bodies against the fake
// tracker.
#include "src/tools/agile.hpp"

#include <gtest/gtest.h>

#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace agile = corvane::tools::agile;
using corvane_test::tool_call;
using tallis::TrackerClient;
using tallis_test::run_cases;

const std::string boards_target = "/api/agiles?fields=id,name&$top=100&$skip=0";
const std::string sprints_target =
    "/api/agiles/108-1/sprints?fields=id,name,isCurrent,start,finish&$top=100&$skip=0";

TEST(AgileTools, PrintResultsOrErrors) {
  run_cases({
      {.name = "list_boards",
       .routes = {{"GET", boards_target, {{200, R"([{"id":"108-1","name":"Scrum"}])"}}}},
       .call = tool_call([](const TrackerClient& c) { return agile::list_boards({}, c); }),
       .requests = {"GET " + boards_target},
       .outcome = "[\n"
                  "  {\n"
                  "    \"id\": \"108-1\",\n"
                  "    \"name\": \"Scrum\"\n"
                  "  }\n"
                  "]"},
      {.name = "list_boards: none",
       .routes = {{"GET", boards_target, {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) { return agile::list_boards({}, c); }),
       .requests = {"GET " + boards_target},
       .outcome = "[]"},
      {.name = "list_sprints",
       .routes = {{"GET", boards_target, {{200, R"([{"id":"108-1","name":"Scrum"}])"}}},
                  {"GET",
                   sprints_target,
                   {{200, R"([{"id":"1-1","name":"S1","isCurrent":true,"start":5}])"}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return agile::list_sprints({.board_name = "Scrum"}, c); }),
       .requests = {"GET " + boards_target, "GET " + sprints_target},
       .outcome = "[\n"
                  "  {\n"
                  "    \"id\": \"1-1\",\n"
                  "    \"name\": \"S1\",\n"
                  "    \"isCurrent\": true,\n"
                  "    \"start\": 5,\n"
                  "    \"finish\": null,\n"
                  "    \"archived\": false\n"
                  "  }\n"
                  "]"},
      {.name = "list_sprints: unknown board sends no sprint request",
       .routes = {{"GET", boards_target, {{200, R"([{"id":"108-1","name":"Scrum"}])"}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return agile::list_sprints({.board_name = " Scrum"}, c); }),
       .requests = {"GET " + boards_target},
       .outcome = "error -32603: board ' Scrum' not found"},
  });
}

}  // namespace
