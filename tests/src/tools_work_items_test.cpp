// tests/src/tools_work_items_test.cpp - the work item tool bodies against the fake tracker.
#include "src/tools/work_items.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace work_items = corvane::tools::work_items;
using corvane_test::tool_call;
using tallis::TrackerClient;
using tallis_test::run_cases;

TEST(WorkItemTools, ListAddDelete) {
  // The listing route contains "?", so a request matches only if its whole target is this exact
  // string. That pins the fields asked for and the first page of 100 from skip 0.
  const std::string listing =
      "/api/issues/PROJ-7/timeTracking/workItems?fields=id,date,duration(minutes,presentation),"
      "author(login,fullName),text&$top=100&$skip=0";
  // Adding asks the tracker to echo back only the date, the minutes, the author's login and the
  // text.
  const std::string adding =
      "/api/issues/PROJ-7/timeTracking/workItems?fields=date,duration(minutes),author(login),text";
  // These cases compare each request as its full line ("METHOD target", plus the body for a POST)
  // rather than only counting requests.
  run_cases({
      {.name = "list_work_items without work items",
       .routes = {{"GET", listing, {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // An issue with no work items answers "[]", and the tool prints it unchanged.
         return work_items::list_work_items({.issue_id = "PROJ-7"}, c);
       }),
       .requests = {"GET " + listing},
       .outcome = "[]"},
      {.name = "list_work_items",
       .routes = {{"GET",
                   listing,
                   {{200, R"([{"id":"w-1","date":9,"duration":{"minutes":45,)"
                          R"("presentation":"45m"},"author":{"login":"u"},"text":"t"}])"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // The tracker's author has no "fullName", yet the expected output carries "fullName": "".
         // Missing fields are therefore printed with empty defaults, and the fields keep the order
         // asked for.
         return work_items::list_work_items({.issue_id = "PROJ-7"}, c);
       }),
       .requests = {"GET " + listing},
       .outcome = "[\n"
                  "  {\n"
                  "    \"id\": \"w-1\",\n"
                  "    \"date\": 9,\n"
                  "    \"duration\": {\n"
                  "      \"minutes\": 45,\n"
                  "      \"presentation\": \"45m\"\n"
                  "    },\n"
                  "    \"author\": {\n"
                  "      \"login\": \"u\",\n"
                  "      \"fullName\": \"\"\n"
                  "    },\n"
                  "    \"text\": \"t\"\n"
                  "  }\n"
                  "]"},
      {.name = "add_work_item of 45 minutes",
       .routes = {{"POST", adding, {{200, "{}"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // The 45 minutes go out as the duration presentation "45m", not as a minute count. The
         // printed result echoes the issue id and minutes instead of the tracker's empty "{}".
         return work_items::add_work_item(
             {.issue_id = "PROJ-7", .minutes = 45, .description = "Review"}, c);
       }),
       .requests = {"POST " + adding + R"( {"duration":{"presentation":"45m"},"text":"Review"})"},
       .outcome = "{\n"
                  "  \"ok\": true,\n"
                  "  \"issue_id\": \"PROJ-7\",\n"
                  "  \"minutes\": 45\n"
                  "}"},
      {.name = "add_work_item of 0 minutes and no description: nothing sent",
       .routes = {},
       .call = tool_call([](const TrackerClient& c) {
         // With no routes and no requests expected, the checks must fail before anything is sent.
         // Both the minutes and the description are bad here, and the error names the minutes, so
         // minutes are checked first.
         return work_items::add_work_item({.issue_id = "PROJ-7", .minutes = 0, .description = ""},
                                          c);
       }),
       .requests = {},
       .outcome = "error -32603: minutes must be positive"},
      {.name = "add_work_item with an empty description",
       .routes = {},
       .call = tool_call([](const TrackerClient& c) {
         // Positive minutes with an empty description fail on the description, again without any
         // request.
         return work_items::add_work_item({.issue_id = "PROJ-7", .minutes = 5, .description = ""},
                                          c);
       }),
       .requests = {},
       .outcome = "error -32603: description is required"},
      {.name = "delete_work_item names only the work item",
       .routes = {{"DELETE", "/api/issues/PROJ-7/timeTracking/workItems/w%201", {{200, ""}}}},
       .call = tool_call([](const TrackerClient& c) {
         // The work item id "w 1" is percent-encoded in the path as "w%201". The result reports it
         // unencoded and does not repeat the issue id.
         return work_items::delete_work_item({.issue_id = "PROJ-7", .work_item_id = "w 1"}, c);
       }),
       .requests = {"DELETE /api/issues/PROJ-7/timeTracking/workItems/w%201"},
       .outcome = "{\n"
                  "  \"ok\": true,\n"
                  "  \"deleted_work_item_id\": \"w 1\"\n"
                  "}"},
      {.name = "delete_work_item failing",
       .routes = {{"DELETE", "/api/issues/PROJ-7/timeTracking/workItems/w-1", {{404, ""}}}},
       .call = tool_call([](const TrackerClient& c) {
         // A 404 with an empty body still becomes an error naming the full URL, followed by an
         // empty message after the colon.
         return work_items::delete_work_item({.issue_id = "PROJ-7", .work_item_id = "w-1"}, c);
       }),
       .requests = {"DELETE /api/issues/PROJ-7/timeTracking/workItems/w-1"},
       .outcome =
           "error -32603: HTTP 404 from {base}/api/issues/PROJ-7/timeTracking/workItems/w-1: "},
  });
}

}  // namespace
