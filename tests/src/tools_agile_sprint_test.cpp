// tests/src/tools_agile_sprint_test.cpp - the sprint assignment tool body against the fake tracker.
#include <gtest/gtest.h>

#include <string>

#include "src/tools/agile.hpp"
#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace agile = corvane::tools::agile;
using corvane_test::run_tool_cases;
using corvane_test::tool_call;
using tallis::TrackerClient;

TEST(SetIssueSprintTool, ChecksThenAppliesAndRepeatsTheArguments) {
  run_tool_cases({
      {.name = "a blank board name: nothing sent",
       .routes = {},
       .call = tool_call([](const TrackerClient& c) {
         return agile::set_issue_sprint({.issue_id = "A-1", .board_name = " ", .sprint_name = ""},
                                        c);
       }),
       .requests = 0,
       .outcome = "error -32603: board name is required"},
      {.name = "a blank sprint name: nothing sent",
       .routes = {},
       .call = tool_call([](const TrackerClient& c) {
         return agile::set_issue_sprint(
             {.issue_id = "A-1", .board_name = "Team", .sprint_name = "\t"}, c);
       }),
       .requests = 0,
       .outcome = "error -32603: sprint name is required"},
      {.name = "names with surrounding blanks stay in the command and the acknowledgement",
       .routes = {{"POST", "/api/commands", {{200, "{}"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return agile::set_issue_sprint(
             {.issue_id = "A-1", .board_name = " Team A", .sprint_name = "Sprint 5 "}, c);
       }),
       .requests = 1,
       .outcome = "{\n"
                  "  \"ok\": true,\n"
                  "  \"issue_id\": \"A-1\",\n"
                  "  \"board\": \" Team A\",\n"
                  "  \"sprint\": \"Sprint 5 \"\n"
                  "}",
       .sent = {R"(1 {"query":"Board { Team A} {Sprint 5 }","issues":[{"idReadable":"A-1"}]})"}},
      {.name = "the tracker refusing the command",
       .routes = {{"POST", "/api/commands", {{400, "no sprint"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return agile::set_issue_sprint(
             {.issue_id = "A-1", .board_name = "Team", .sprint_name = "S"}, c);
       }),
       .requests = 1,
       .outcome = "error -32603: HTTP 400 from {base}{target 1}: no sprint",
       .sent = {R"(1 {"query":"Board {Team} {S}","issues":[{"idReadable":"A-1"}]})"}},
  });
}

}  // namespace
