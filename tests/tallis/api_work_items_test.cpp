// tests/tallis/api_work_items_test.cpp - work item calls against the fake tracker.
#include "tallis/api_work_items.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/tallis/api_test_helpers.hpp"

namespace {

using tallis::TrackerClient;
using tallis_test::calling;
using tallis_test::run_cases;

// The listing is requested as its first page, "&$top=100&$skip=0". A reply with fewer than 100
// elements makes no further request, because each case expects a single GET.
TEST(ListWorkItems, ReadsTheListing) {
  const std::string target = tallis_test::page_target(
      "/api/issues/A-1/timeTracking/workItems?fields=id,date,duration(minutes,presentation),"
      "author(login,fullName),text",
      0);
  // One `Call` shared by every case; `run_cases` still gives each case its own tracker, client and
  // event loop.
  auto list = calling([](const TrackerClient& c) { return tallis::list_work_items(c, "A-1"); });
  // Missing members read as an empty id, zero minutes, an empty presentation and an empty author.
  // Items keep the tracker's order, date 2 before date 1. A listing GET is tried three times on
  // 503, and only the last body, "c", is reported. Column 13 is where "null" ends in
  // `[{"text":null`.
  run_cases({
      {.name = "two items in the tracker's order, one without id",
       .routes = {{"GET",
                   target,
                   {{200, R"([{"id":"w-2","date":2,"duration":{"minutes":90,"presentation":)"
                          R"("1h 30m"},"author":{"login":"u","fullName":"U"},"text":"b"},)"
                          R"({"date":1,"text":"a"}])"}}}},
       .call = list,
       .requests = {"GET " + target},
       .outcome = R"([{"id":"w-2","date":2,"duration":{"minutes":90,"presentation":"1h 30m"},)"
                  R"("author":{"login":"u","fullName":"U"},"text":"b"},{"id":"","date":1,)"
                  R"("duration":{"minutes":0,"presentation":""},)"
                  R"("author":{"login":"","fullName":""},"text":"a"}])"},
      {.name = "none",
       .routes = {{"GET", target, {{200, "[]"}}}},
       .call = list,
       .requests = {"GET " + target},
       .outcome = "[]"},
      {.name = "a 503 answer is tried three times",
       .routes = {{"GET", target, {{503, "a"}, {503, "b"}, {503, "c"}}}},
       .call = list,
       .requests = {"GET " + target, "GET " + target, "GET " + target},
       .outcome = "error: HTTP 503 from {base}" + target + ": c"},
      {.name = "a null text fails the listing",
       .routes = {{"GET", target, {{200, R"([{"text":null}])"}}}},
       .call = list,
       .requests = {"GET " + target},
       .outcome = "error: decode response from {base}" + target +
                  ": invalid type: null, expected a string at line 1 column 13"},
  });
}

// `add_work_item` validates before it sends. The minutes are checked before the description, so a
// case with both wrong reports the minutes. A blank description of one space counts as given.
TEST(AddWorkItem, ChecksThenPostsTheDuration) {
  const std::string target =
      "/api/issues/PROJ-7/timeTracking/workItems?fields=date,duration(minutes),author(login),text";
  // `=` copies `minutes` and `description` into the inner lambda, which outlives this call.
  auto add = [](std::uint32_t minutes, std::string description) {
    return calling([=](const TrackerClient& c) {
      return tallis::add_work_item(c, "PROJ-7", minutes, description);
    });
  };
  // The duration is posted as presentation text, the minutes followed by "m", rather than as a
  // minute count. The largest `uint32_t`, 4294967295, goes through unchanged. Unlike the listing
  // GET, a POST answered with 503 is sent only once.
  run_cases({
      {.name = "0 minutes and no description: the minutes are reported",
       .routes = {},
       .call = add(0, ""),
       .requests = {},
       .outcome = "error: minutes must be positive"},
      {.name = "0 minutes",
       .routes = {},
       .call = add(0, "work"),
       .requests = {},
       .outcome = "error: minutes must be positive"},
      {.name = "an empty description",
       .routes = {},
       .call = add(5, ""),
       .requests = {},
       .outcome = "error: description is required"},
      {.name = "90 minutes are 90m, a blank description passes",
       .routes = {{"POST", target, {{200, "{}"}}}},
       .call = add(90, " "),
       .requests = {"POST " + target + R"( {"duration":{"presentation":"90m"},"text":" "})"},
       .outcome = "ok"},
      {.name = "the largest count",
       .routes = {{"POST", target, {{200, "{}"}}}},
       .call = add(4294967295u, "long"),
       .requests = {"POST " + target +
                    R"( {"duration":{"presentation":"4294967295m"},"text":"long"})"},
       .outcome = "ok"},
      {.name = "a 503 answer is not tried again",
       .routes = {{"POST", target, {{503, "later"}}}},
       .call = add(45, "w"),
       .requests = {"POST " + target + R"( {"duration":{"presentation":"45m"},"text":"w"})"},
       .outcome = "error: HTTP 503 from {base}" + target + ": later"},
  });
}

// Each path segment is encoded on its own, so "1/2" becomes "1%2F2" and stays a single segment. A
// DELETE is sent once even on a 500 answer. The issue id is checked before the work item id, so
// "." for both reports the issue id.
TEST(DeleteWorkItem, EncodesEachSegmentOnItsOwn) {
  auto remove = [](std::string issue_id, std::string work_item_id) {
    return calling([=](const TrackerClient& c) {
      return tallis::delete_work_item(c, issue_id, work_item_id);
    });
  };
  run_cases({
      {.name = "a slash in the work item id",
       .routes = {{"DELETE", "/api/issues/PROJ-1/timeTracking/workItems/1%2F2", {{200, ""}}}},
       .call = remove("PROJ-1", "1/2"),
       .requests = {"DELETE /api/issues/PROJ-1/timeTracking/workItems/1%2F2"},
       .outcome = "ok"},
      {.name = "a 500 answer is not tried again",
       .routes = {{"DELETE", "/api/issues/PROJ-1/timeTracking/workItems/w-1", {{500, "x"}}}},
       .call = remove("PROJ-1", "w-1"),
       .requests = {"DELETE /api/issues/PROJ-1/timeTracking/workItems/w-1"},
       .outcome = "error: HTTP 500 from {base}/api/issues/PROJ-1/timeTracking/workItems/w-1: x"},
      {.name = "a dot-segment work item id is refused",
       .routes = {},
       .call = remove("PROJ-1", ".."),
       .requests = {},
       .outcome = R"(error: work_item_id must not be "." or "..")"},
      {.name = "a dot-segment issue id is refused first",
       .routes = {},
       .call = remove(".", "."),
       .requests = {},
       .outcome = R"(error: issue_id must not be "." or "..")"},
  });
}

}  // namespace
