// tests/src/tools_agile_test.cpp - the board and sprint listing tool bodies against the fake
// tracker.
#include "src/tools/agile.hpp"

#include <gtest/gtest.h>

#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace agile = corvane::tools::agile;
using corvane_test::run_tool_cases;
using corvane_test::tool_call;
using tallis::TrackerClient;

const std::string boards = "/api/agiles";

TEST(AgileTools, PrintResultsOrErrors) {
  run_tool_cases({
      {.name = "list_boards",
       .routes = {{"GET", boards, {{200, R"([{"id":"108-1","name":"Scrum"}])"}}}},
       .call = tool_call([](const TrackerClient& c) { return agile::list_boards({}, c); }),
       .requests = 1,
       .outcome = "[\n"
                  "  {\n"
                  "    \"id\": \"108-1\",\n"
                  "    \"name\": \"Scrum\"\n"
                  "  }\n"
                  "]"},
      {.name = "list_boards: none",
       .routes = {{"GET", boards, {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) { return agile::list_boards({}, c); }),
       .requests = 1,
       .outcome = "[]"},
      {.name = "list_sprints",
       .routes = {{"GET", boards, {{200, R"([{"id":"108-1","name":"Scrum"}])"}}},
                  {"GET",
                   "/api/agiles/108-1/sprints",
                   {{200, R"([{"id":"1-1","name":"S1","isCurrent":true,"start":5}])"}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return agile::list_sprints({.board_name = "Scrum"}, c); }),
       .requests = 2,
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
       .routes = {{"GET", boards, {{200, R"([{"id":"108-1","name":"Scrum"}])"}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return agile::list_sprints({.board_name = " Scrum"}, c); }),
       .requests = 1,
       .outcome = "error -32603: board ' Scrum' not found"},
  });
}

}  // namespace
