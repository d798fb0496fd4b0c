// tests/src/tools_issues_test.cpp - the issue, history and field tool bodies against the fake
// tracker.
#include "src/tools/issues.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace issues = corvane::tools::issues;
using corvane_test::run_tool_cases;
using corvane_test::tool_call;
using tallis::TrackerClient;

const std::string a1 = "/api/issues/A-1";

TEST(IssueTools, SearchAndGet) {
  // The issue alone, with the links fetch answered as given.
  auto detail_routes = [](test_support::Answer links_answer) {
    return std::vector<tallis_test::Route>{{"GET", a1, {{200, R"({"idReadable":"A-1"})"}}},
                                           {"GET", a1 + "/comments", {{200, "[]"}}},
                                           {"GET", a1 + "/timeTracking/workItems", {{200, "[]"}}},
                                           {"GET", a1 + "/sprints", {{200, "[]"}}},
                                           {"GET", a1 + "/links", {std::move(links_answer)}}};
  };
  const std::string printed_up_to_links =
      "{\n"
      "  \"issue\": {\n"
      "    \"idReadable\": \"A-1\",\n"
      "    \"summary\": \"\",\n"
      "    \"description\": \"\",\n"
      "    \"customFields\": []\n"
      "  },\n"
      "  \"comments\": [],\n"
      "  \"workItems\": [],\n"
      "  \"sprints\": [],\n"
      "  \"links\": [],\n";
  const auto get_a1 =
      tool_call([](const TrackerClient& c) { return issues::get_issue({.issue_id = "A-1"}, c); });
  run_tool_cases({
      {.name = "search_issues without arguments: empty query, no paging",
       .routes = {{"GET", "/api/issues", {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) { return issues::search_issues({}, c); }),
       .requests = 1,
       .outcome = "[]",
       .sent = {"1 ?query="}},
      {.name = "search_issues with every argument",
       .routes = {{"GET", "/api/issues", {{200, R"([{"idReadable":"A-1","summary":"One"}])"}}},
                  {"GET", a1 + "/sprints", {{200, R"([{"id":"s-1","name":"S1"}])"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::search_issues({.query = "#Unresolved", .top = 1, .skip = 2}, c);
       }),
       .requests = 2,
       .outcome = "[\n"
                  "  {\n"
                  "    \"idReadable\": \"A-1\",\n"
                  "    \"summary\": \"One\",\n"
                  "    \"description\": \"\",\n"
                  "    \"customFields\": [],\n"
                  "    \"sprints\": [\n"
                  "      {\n"
                  "        \"id\": \"s-1\",\n"
                  "        \"name\": \"S1\",\n"
                  "        \"isCurrent\": false,\n"
                  "        \"start\": null,\n"
                  "        \"finish\": null,\n"
                  "        \"archived\": false\n"
                  "      }\n"
                  "    ]\n"
                  "  }\n"
                  "]",
       .sent = {"1 ?query=%23Unresolved", "1 ?$top=1", "1 ?$skip=2"}},
      {.name = "get_issue with nothing around the issue",
       .routes = detail_routes({200, "[]"}),
       .call = get_a1,
       .requests = 5,
       .outcome = printed_up_to_links + "  \"warnings\": []\n}"},
      {.name = "get_issue with a failed links fetch",
       .routes = detail_routes({403, "no"}),
       .call = get_a1,
       .requests = 5,
       .outcome = printed_up_to_links +
                  "  \"warnings\": [\n    \"links: HTTP 403 from {base}{target 5}: no\"\n  ]\n}"},
      {.name = "get_issue of a missing issue: no further fetch",
       .routes = {{"GET", a1, {{404, "nope"}}}},
       .call = get_a1,
       .requests = 1,
       .outcome = "error -32603: HTTP 404 from {base}{target 1}: nope"},
  });
}

TEST(IssueTools, CreateUpdateDelete) {
  const std::string created = R"({"idReadable":"P-3","summary":"S","description":"ignored"})";
  const std::string printed =
      "{\n"
      "  \"idReadable\": \"P-3\",\n"
      "  \"summary\": \"S\",\n"
      "  \"description\": \"ignored\",\n"
      "  \"customFields\": []\n"
      "}";
  run_tool_cases({
      {.name = "create_issue without description, with a blank type",
       .routes = {{"GET", "/api/admin/projects", {{200, R"([{"id":"0-5","shortName":"P"}])"}}},
                  {"POST", "/api/issues", {{200, created}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::create_issue({.project_short_name = "P",
                                      .summary = "S",
                                      .description = std::nullopt,
                                      .issue_type = " ",
                                      .assignee = std::nullopt},
                                     c);
       }),
       .requests = 2,
       .outcome = printed,
       .sent = {R"(2 {"project":{"id":"0-5"},"summary":"S"})"}},
      {.name = "create_issue with a blank summary: -32603, nothing sent",
       .routes = {},
       .call = tool_call([](const TrackerClient& c) {
         return issues::create_issue({.project_short_name = "",
                                      .summary = " ",
                                      .description = std::nullopt,
                                      .issue_type = std::nullopt,
                                      .assignee = std::nullopt},
                                     c);
       }),
       .requests = 0,
       .outcome = "error -32603: summary is required"},
      {.name = "update_issue with only the id sends the empty change",
       .routes = {{"POST", a1, {{200, created}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::update_issue(
             {.issue_id = "A-1", .summary = std::nullopt, .description = std::nullopt}, c);
       }),
       .requests = 1,
       .outcome = printed,
       .sent = {"1 {}"}},
      {.name = "update_issue with an empty id: -32603, nothing sent",
       .routes = {{"POST", "/api/issues/", {{200, created}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::update_issue({.issue_id = "", .summary = "S", .description = std::nullopt},
                                     c);
       }),
       .requests = 0,
       .outcome = "error -32603: issue_id must not be empty"},
      {.name = "update_issue with an empty description",
       .routes = {{"POST", a1, {{200, created}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::update_issue(
             {.issue_id = "A-1", .summary = std::nullopt, .description = ""}, c);
       }),
       .requests = 1,
       .outcome = printed,
       .sent = {R"(1 {"description":""})"}},
      {.name = "delete_issue repeats the id as passed",
       .routes = {{"DELETE", "/api/issues/%20A-1", {{200, ""}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return issues::delete_issue({.issue_id = " A-1"}, c); }),
       .requests = 1,
       .outcome = "{\n"
                  "  \"ok\": true,\n"
                  "  \"deleted_issue_id\": \" A-1\"\n"
                  "}"},
      {.name = "delete_issue failing",
       .routes = {{"DELETE", a1, {{500, "x"}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return issues::delete_issue({.issue_id = "A-1"}, c); }),
       .requests = 1,
       .outcome = "error -32603: HTTP 500 from {base}{target 1}: x"},
  });
}

TEST(IssueTools, ApplyCommand) {
  run_tool_cases({
      {.name = "an empty command is sent and repeated",
       .routes = {{"POST", "/api/commands", {{200, "{}"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::apply_command({.issue_id = "A-1", .command = ""}, c);
       }),
       .requests = 1,
       .outcome = "{\n"
                  "  \"ok\": true,\n"
                  "  \"issue_id\": \"A-1\",\n"
                  "  \"command\": \"\"\n"
                  "}",
       .sent = {R"(1 {"query":"","issues":[{"idReadable":"A-1"}]})"}},
      {.name = "a command with a quote and a line feed is printed escaped",
       .routes = {{"POST", "/api/commands", {{200, "{}"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::apply_command({.issue_id = "A-1", .command = "tag \"x\"\n"}, c);
       }),
       .requests = 1,
       .outcome = "{\n"
                  "  \"ok\": true,\n"
                  "  \"issue_id\": \"A-1\",\n"
                  "  \"command\": \"tag \\\"x\\\"\\n\"\n"
                  "}",
       .sent = {R"(1 {"query":"tag \"x\"\n","issues":[{"idReadable":"A-1"}]})"}},
      {.name = "a refused command",
       .routes = {{"POST", "/api/commands", {{400, "unknown command"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::apply_command({.issue_id = "A-1", .command = "frobnicate"}, c);
       }),
       .requests = 1,
       .outcome = "error -32603: HTTP 400 from {base}{target 1}: unknown command",
       .sent = {R"(1 {"query":"frobnicate","issues":[{"idReadable":"A-1"}]})"}},
  });
}

// Activities a0 to a{count - 1} as the tracker sends them, and their pretty array.
std::string activity_page(int count) {
  std::string page = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) page += ",";
    page += R"({"id":"a)" + std::to_string(i) + R"("})";
  }
  return page + "]";
}
std::string printed_activities(int count) {
  if (count == 0) return "[]";
  std::string text = "[\n";
  for (int i = 0; i < count; ++i) {
    text +=
        "  {\n"
        "    \"id\": \"a" +
        std::to_string(i) +
        "\",\n"
        "    \"timestamp\": 0,\n"
        "    \"author\": {\n"
        "      \"login\": \"\",\n"
        "      \"fullName\": \"\"\n"
        "    },\n"
        "    \"category\": {\n"
        "      \"id\": \"\"\n"
        "    },\n"
        "    \"field\": null,\n"
        "    \"added\": null,\n"
        "    \"removed\": null\n"
        "  }";
    text += i + 1 < count ? ",\n" : "\n";
  }
  return text + "]";
}

TEST(IssueTools, HistoryAndFields) {
  const std::string activities = a1 + "/activities";
  // The categories the tool always asks for, since the tracker answers a request without any
  // with no history.
  const std::string categories =
      "1 ?categories=CustomFieldCategory%2CSummaryCategory%2CDescriptionCategory%2C"
      "IssueCreatedCategory%2CIssueResolvedCategory%2CCommentsCategory%2CAttachmentsCategory%2C"
      "LinksCategory%2CTagsCategory%2CSprintCategory%2CProjectCategory%2CIssueVisibilityCategory%2C"
      "WorkItemCategory%2CVcsChangeCategory";
  run_tool_cases({
      {.name = "get_issue_activities without limit stops after 100",
       .routes = {{"GET", activities, {{200, activity_page(100)}, {200, activity_page(100)}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::get_issue_activities({.issue_id = "A-1", .limit = std::nullopt}, c);
       }),
       .requests = 1,
       .outcome = printed_activities(100),
       .sent = {categories}},
      {.name = "get_issue_activities with limit 0",
       .routes = {{"GET", activities, {{200, activity_page(2)}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::get_issue_activities({.issue_id = "A-1", .limit = 0}, c);
       }),
       .requests = 1,
       .outcome = "[]"},
      {.name = "get_issue_activities with limit 1",
       .routes = {{"GET", activities, {{200, activity_page(3)}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::get_issue_activities({.issue_id = "A-1", .limit = 1}, c);
       }),
       .requests = 1,
       .outcome = printed_activities(1)},
      {.name = "get_issue_activities failing on a later page",
       .routes = {{"GET", activities, {{200, activity_page(100)}, {404, "gone"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::get_issue_activities({.issue_id = "A-1", .limit = 250}, c);
       }),
       .requests = 2,
       .outcome = "error -32603: HTTP 404 from {base}{target 2}: gone",
       .sent = {categories}},
      {.name = "list_issue_custom_fields without customFields",
       .routes = {{"GET", a1, {{200, "{}"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::list_issue_custom_fields({.issue_id = "A-1"}, c);
       }),
       .requests = 1,
       .outcome = "[]"},
      {.name = "list_issue_custom_fields",
       .routes = {{"GET",
                   a1,
                   {{200, R"({"customFields":[{"name":"Estimation","value":{"minutes":60}}]})"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::list_issue_custom_fields({.issue_id = "A-1"}, c);
       }),
       .requests = 1,
       .outcome = "[\n"
                  "  {\n"
                  "    \"name\": \"Estimation\",\n"
                  "    \"value\": {\n"
                  "      \"minutes\": 60\n"
                  "    }\n"
                  "  }\n"
                  "]"},
      {.name = "list_issue_attachments without attachments",
       .routes = {{"GET", a1 + "/attachments", {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::list_issue_attachments({.issue_id = "A-1"}, c);
       }),
       .requests = 1,
       .outcome = "[]"},
      {.name = "list_issue_attachments",
       .routes = {{"GET", a1 + "/attachments", {{200, R"([{"id":"f-1","size":3}])"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::list_issue_attachments({.issue_id = "A-1"}, c);
       }),
       .requests = 1,
       .outcome = "[\n"
                  "  {\n"
                  "    \"id\": \"f-1\",\n"
                  "    \"name\": \"\",\n"
                  "    \"url\": \"\",\n"
                  "    \"size\": 3,\n"
                  "    \"mimeType\": \"\",\n"
                  "    \"created\": 0,\n"
                  "    \"author\": {\n"
                  "      \"login\": \"\",\n"
                  "      \"fullName\": \"\"\n"
                  "    }\n"
                  "  }\n"
                  "]"},
      {.name = "list_link_types",
       .routes = {{"GET",
                   "/api/issueLinkTypes",
                   {{200, R"([{"name":"Depend","directed":true,"sourceToTarget":"is required for",)"
                          R"("targetToSource":"depends on"}])"}}}},
       .call = tool_call([](const TrackerClient& c) { return issues::list_link_types({}, c); }),
       .requests = 1,
       .outcome = "[\n"
                  "  {\n"
                  "    \"name\": \"Depend\",\n"
                  "    \"sourceToTarget\": \"is required for\",\n"
                  "    \"targetToSource\": \"depends on\",\n"
                  "    \"directed\": true\n"
                  "  }\n"
                  "]"},
      {.name = "list_link_types answered with something else",
       .routes = {{"GET", "/api/issueLinkTypes", {{200, "null"}}}},
       .call = tool_call([](const TrackerClient& c) { return issues::list_link_types({}, c); }),
       .requests = 1,
       .outcome = "error -32603: decode response from {base}{target 1}: invalid type: null, "
                  "expected a sequence at line 1 column 4"},
  });
}

}  // namespace
