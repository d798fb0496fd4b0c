// tests/src/tools_comments_test.cpp - the comment tool bodies against the fake tracker.
#include "src/tools/comments.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace comments = corvane::tools::comments;
using corvane_test::run_tool_cases;
using corvane_test::tool_call;
using tallis::TrackerClient;

const std::string a1 = "/api/issues/A-1";

std::vector<tallis_test::Route> detail_routes(test_support::Answer comments) {
  return {{"GET", a1, {{200, R"({"idReadable":"A-1"})"}}},
          {"GET", a1 + "/comments", {std::move(comments)}},
          {"GET", a1 + "/timeTracking/workItems", {{500, "down"}}},
          {"GET", a1 + "/sprints", {{200, "[]"}}},
          {"GET", a1 + "/links", {{200, "[]"}}}};
}

TEST(CommentTools, ListAndAdd) {
  auto list = tool_call(
      [](const TrackerClient& c) { return comments::list_comments({.issue_id = "A-1"}, c); });
  run_tool_cases({
      {.name = "list_comments makes all five fetches and prints only the comments",
       .routes = detail_routes(
           {200,
            R"([{"id":"c-1","created":5,"text":"hi","author":{"login":"u","fullName":"U"}}])"}),
       .call = list,
       .requests = 7,
       .outcome = "[\n"
                  "  {\n"
                  "    \"id\": \"c-1\",\n"
                  "    \"created\": 5,\n"
                  "    \"updated\": null,\n"
                  "    \"text\": \"hi\",\n"
                  "    \"author\": {\n"
                  "      \"login\": \"u\",\n"
                  "      \"fullName\": \"U\"\n"
                  "    }\n"
                  "  }\n"
                  "]"},
      {.name = "list_comments whose comments fetch does not read prints []",
       .routes = detail_routes({200, R"([{"text":"no id"}])"}),
       .call = list,
       .requests = 7,
       .outcome = "[]"},
      {.name = "list_comments whose comments fetch answers 500 three times prints []",
       .routes = detail_routes({500, "down"}),
       .call = list,
       .requests = 9,
       .outcome = "[]"},
      {.name = "list_comments of an issue the tracker refuses",
       .routes = {{"GET", a1, {{403, "forbidden"}}}},
       .call = list,
       .requests = 1,
       .outcome = "error -32603: HTTP 403 from {base}{target 1}: forbidden"},
      {.name = "add_comment with an empty text",
       .routes = {{"POST", a1 + "/comments", {{200, "{}"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return comments::add_comment({.issue_id = "A-1", .text = ""}, c);
       }),
       .requests = 1,
       .outcome = "{\n"
                  "  \"ok\": true,\n"
                  "  \"issue_id\": \"A-1\"\n"
                  "}",
       .sent = {R"(1 {"text":""})"}},
      {.name = "add_comment failing",
       .routes = {{"POST", a1 + "/comments", {{503, "busy"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return comments::add_comment({.issue_id = "A-1", .text = "x"}, c);
       }),
       .requests = 1,
       .outcome = "error -32603: HTTP 503 from {base}{target 1}: busy",
       .sent = {R"(1 {"text":"x"})"}},
  });
}

}  // namespace
