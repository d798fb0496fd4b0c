// tests/src/tools_comments_test.cpp - the comment tool bodies against the fake tracker.
#include "src/tools/comments.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace comments = corvane::tools::comments;
using corvane_test::tool_call;
using tallis::TrackerClient;
using tallis_test::run_cases;

// Detail target of the issue, which list_comments requests first; a non-2xx answer here ends the
// call with an error before any list is fetched.
const std::string issue_target =
    "/api/issues/A-1?fields=idReadable,summary,description,customFields(name,value(login,"
    "fullName,presentation,name,minutes))";
// First page of comments, 100 entries starting at skip 0.
const std::string comments_target =
    "/api/issues/A-1/comments?fields=id,created,updated,text,author(login,fullName)&$top=100&"
    "$skip=0";
// Work items page; detail_routes answers it with 500, and every case expects three requests to it
// before the call moves on to sprints.
const std::string work_items_target =
    "/api/issues/A-1/timeTracking/workItems?fields=date,duration(minutes,presentation),"
    "author(login,fullName),text&$top=100&$skip=0";
const std::string sprints_target =
    "/api/issues/A-1/sprints?fields=id,name,isCurrent,start,finish,archived&$top=100&$skip=0";
const std::string links_target =
    "/api/issues/A-1/links?fields=linkType(name,localizedName,sourceToTarget,targetToSource,"
    "directed),issues(idReadable,summary,resolved)&$top=100&$skip=0";

// Routes for the five fetches that list_comments makes, in which only the comments answer varies.
// Work items fail with 500 in every case, so each case also checks that a failing side fetch does
// not become an error of the call.
std::vector<tallis_test::Route> detail_routes(test_support::Answer comments) {
  return {{"GET", issue_target, {{200, R"({"idReadable":"A-1"})"}}},
          {"GET", comments_target, {std::move(comments)}},
          {"GET", work_items_target, {{500, "down"}}},
          {"GET", sprints_target, {{200, "[]"}}},
          {"GET", links_target, {{200, "[]"}}}};
}

TEST(CommentTools, ListAndAdd) {
  auto list = tool_call(
      [](const TrackerClient& c) { return comments::list_comments({.issue_id = "A-1"}, c); });
  // A comment without "updated" prints it as null. An entry lacking "id" leaves the comments page
  // unreadable, and the result is [] rather than an error. A 500 on comments is tried three times,
  // like work items, and still yields []. Only a refused issue fetch (403, one request, no repeat)
  // becomes error -32603.
  run_cases({
      {.name = "list_comments makes all five fetches and prints only the comments",
       .routes = detail_routes(
           {200,
            R"([{"id":"c-1","created":5,"text":"hi","author":{"login":"u","fullName":"U"}}])"}),
       .call = list,
       .requests = {"GET " + issue_target, "GET " + comments_target, "GET " + work_items_target,
                    "GET " + work_items_target, "GET " + work_items_target, "GET " + sprints_target,
                    "GET " + links_target},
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
       .requests = {"GET " + issue_target, "GET " + comments_target, "GET " + work_items_target,
                    "GET " + work_items_target, "GET " + work_items_target, "GET " + sprints_target,
                    "GET " + links_target},
       .outcome = "[]"},
      {.name = "list_comments whose comments fetch answers 500 three times prints []",
       .routes = detail_routes({500, "down"}),
       .call = list,
       .requests = {"GET " + issue_target, "GET " + comments_target, "GET " + comments_target,
                    "GET " + comments_target, "GET " + work_items_target,
                    "GET " + work_items_target, "GET " + work_items_target, "GET " + sprints_target,
                    "GET " + links_target},
       .outcome = "[]"},
      {.name = "list_comments of an issue the tracker refuses",
       .routes = {{"GET", issue_target, {{403, "forbidden"}}}},
       .call = list,
       .requests = {"GET " + issue_target},
       .outcome = "error -32603: HTTP 403 from {base}" + issue_target + ": forbidden"},
      {.name = "add_comment with an empty text",
       .routes = {{"POST", "/api/issues/A-1/comments?fields=id,text", {{200, "{}"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // An empty text is still posted as {"text":""}; the tool makes no check of its own and
         // reports ok with the issue id.
         return comments::add_comment({.issue_id = "A-1", .text = ""}, c);
       }),
       .requests = {R"(POST /api/issues/A-1/comments?fields=id,text {"text":""})"},
       .outcome = "{\n"
                  "  \"ok\": true,\n"
                  "  \"issue_id\": \"A-1\"\n"
                  "}"},
      {.name = "add_comment failing",
       .routes = {{"POST", "/api/issues/A-1/comments?fields=id,text", {{503, "busy"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // The failing post appears once in the expected requests, unlike the three tries the GETs
         // get on 500, and the 503 body ends the error message.
         return comments::add_comment({.issue_id = "A-1", .text = "x"}, c);
       }),
       .requests = {R"(POST /api/issues/A-1/comments?fields=id,text {"text":"x"})"},
       .outcome =
           "error -32603: HTTP 503 from {base}/api/issues/A-1/comments?fields=id,text: busy"},
  });
}

}  // namespace
