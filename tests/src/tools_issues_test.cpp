// tests/src/tools_issues_test.cpp - the issue, history and field tool bodies against the fake
// tracker.
#include "src/tools/issues.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace issues = corvane::tools::issues;
using corvane_test::tool_call;
using tallis::TrackerClient;
using tallis_test::page_target;
using tallis_test::projects_target;
using tallis_test::run_cases;

// The target ends in an open query parameter: the percent-encoded query text follows directly, and
// $top and $skip are appended only when given.
const std::string search_target =
    "/api/issues?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,"
    "name)),assignee(fullName,login)&query=";
// Same detail target that list_comments uses; get_issue fetches it before any of the four lists.
const std::string detail_target =
    "/api/issues/A-1?fields=idReadable,summary,description,customFields(name,value(login,"
    "fullName,presentation,name,minutes))";
// Fields asked back after create_issue and update_issue post. Description is not among them, yet a
// description in the answer is still printed.
const std::string changed_fields =
    "?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,name))";

TEST(IssueTools, SearchAndGet) {
  const std::string base = "/api/issues/A-1";
  // The first page of each list fetched after the issue.
  auto first_page = [&base](std::string_view part) {
    // page_target with 0 gives the first 100-entry page at skip 0, the same targets the comments
    // test spells out literally.
    return page_target(base + std::string(part), 0);
  };
  const std::string comments =
      first_page("/comments?fields=id,created,updated,text,author(login,fullName)");
  const std::string work_items = first_page(
      "/timeTracking/workItems?fields=date,duration(minutes,presentation),author(login,fullName),"
      "text");
  const std::string sprints = first_page("/sprints?fields=id,name,isCurrent,start,finish,archived");
  const std::string links = first_page(
      "/links?fields=linkType(name,localizedName,sourceToTarget,targetToSource,directed),"
      "issues(idReadable,summary,resolved)");
  // The issue alone, with the links fetch answered as given.
  auto detail_routes = [&](test_support::Answer links_answer) {
    // Every list answers [] except links, so these cases differ only in how the links fetch turns
    // out.
    return std::vector<tallis_test::Route>{
        {"GET", detail_target, {{200, R"({"idReadable":"A-1"})"}}},
        {"GET", comments, {{200, "[]"}}},
        {"GET", work_items, {{200, "[]"}}},
        {"GET", sprints, {{200, "[]"}}},
        {"GET", links, {std::move(links_answer)}}};
  };
  // With answers that are only 200 or 403, each target is requested once, in this order.
  const std::vector<std::string> five_requests = {"GET " + detail_target, "GET " + comments,
                                                  "GET " + work_items, "GET " + sprints,
                                                  "GET " + links};
  // Printed result up to and including links, ending in ",\n" so each case appends its own
  // warnings array and closing brace. Absent summary, description and customFields print as "", ""
  // and [].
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
  // With no arguments the query stays empty and no paging is sent. In get_issue a failed links
  // fetch becomes a warning prefixed "links: " while the rest still prints. A 404 on the issue
  // itself is an error, and none of the four list fetches is made.
  run_cases({
      {.name = "search_issues without arguments: empty query, no paging",
       .routes = {{"GET", search_target, {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) { return issues::search_issues({}, c); }),
       .requests = {"GET " + search_target},
       .outcome = "[]"},
      {.name = "search_issues with every argument",
       .routes = {{"GET",
                   search_target + "%23Unresolved&$top=1&$skip=2",
                   {{200, R"([{"idReadable":"A-1","summary":"One"}])"}}},
                  {"GET",
                   "/api/issues/A-1/sprints?fields=id,name&$top=100&$skip=0",
                   {{200, R"([{"id":"s-1","name":"S1"}])"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // "#" is sent as %23, and top 1 and skip 2 go straight into $top and $skip. Each issue
         // found then gets its own sprints fetch with the shorter field list id,name, and missing
         // sprint fields print as false or null.
         return issues::search_issues({.query = "#Unresolved", .top = 1, .skip = 2}, c);
       }),
       .requests = {"GET " + search_target + "%23Unresolved&$top=1&$skip=2",
                    "GET /api/issues/A-1/sprints?fields=id,name&$top=100&$skip=0"},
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
                  "]"},
      {.name = "get_issue with nothing around the issue",
       .routes = detail_routes({200, "[]"}),
       .call = get_a1,
       .requests = five_requests,
       .outcome = printed_up_to_links + "  \"warnings\": []\n}"},
      {.name = "get_issue with a failed links fetch",
       .routes = detail_routes({403, "no"}),
       .call = get_a1,
       .requests = five_requests,
       .outcome = printed_up_to_links + "  \"warnings\": [\n    \"links: HTTP 403 from {base}" +
                  links + ": no\"\n  ]\n}"},
      {.name = "get_issue of a missing issue: no further fetch",
       .routes = {{"GET", detail_target, {{404, "nope"}}}},
       .call = get_a1,
       .requests = {"GET " + detail_target},
       .outcome = "error -32603: HTTP 404 from {base}" + detail_target + ": nope"},
  });
}

TEST(IssueTools, CreateUpdateDelete) {
  // Answer for both create and update; its description is printed although changed_fields does not
  // ask for it.
  const std::string created = R"({"idReadable":"P-3","summary":"S","description":"ignored"})";
  const std::string printed =
      "{\n"
      "  \"idReadable\": \"P-3\",\n"
      "  \"summary\": \"S\",\n"
      "  \"description\": \"ignored\",\n"
      "  \"customFields\": []\n"
      "}";
  // In the last two cases the id given to delete_issue is percent-encoded in the path (" A-1" as
  // %20A-1) but echoed untrimmed in the result. A 500 on the delete is a single request and ends
  // the call with its body.
  run_cases({
      {.name = "create_issue without description, with a blank type",
       .routes = {{"GET", projects_target, {{200, R"([{"id":"0-5","shortName":"P"}])"}}},
                  {"POST", "/api/issues" + changed_fields, {{200, created}}}},
       .call = tool_call([](const TrackerClient& c) {
         // The short name P is resolved through the project list to id 0-5 before the post. A
         // nullopt description and a blank issue type " " are both left out, so the body holds
         // only project and summary.
         return issues::create_issue({.project_short_name = "P",
                                      .summary = "S",
                                      .description = std::nullopt,
                                      .issue_type = " ",
                                      .assignee = std::nullopt},
                                     c);
       }),
       .requests = {"GET " + projects_target, "POST /api/issues" + changed_fields +
                                                  R"( {"project":{"id":"0-5"},"summary":"S"})"},
       .outcome = printed},
      {.name = "create_issue with a blank summary: -32603, nothing sent",
       .routes = {},
       .call = tool_call([](const TrackerClient& c) {
         // The blank summary is refused before any request, so the empty project short name never
         // reaches the project lookup, and no routes are needed.
         return issues::create_issue({.project_short_name = "",
                                      .summary = " ",
                                      .description = std::nullopt,
                                      .issue_type = std::nullopt,
                                      .assignee = std::nullopt},
                                     c);
       }),
       .requests = {},
       .outcome = "error -32603: summary is required"},
      {.name = "update_issue with only the id sends the empty change",
       .routes = {{"POST", "/api/issues/A-1" + changed_fields, {{200, created}}}},
       .call = tool_call([](const TrackerClient& c) {
         // With nothing to change, the body is {} and is still posted; the answer prints the same
         // as for create.
         return issues::update_issue(
             {.issue_id = "A-1", .summary = std::nullopt, .description = std::nullopt}, c);
       }),
       .requests = {"POST /api/issues/A-1" + changed_fields + " {}"},
       .outcome = printed},
      {.name = "update_issue with an empty id: -32603, nothing sent",
       .routes = {{"POST", "/api/issues/" + changed_fields, {{200, created}}}},
       .call = tool_call([](const TrackerClient& c) {
         // The route for "/api/issues/" is there to show that it stays unused: the empty id is
         // refused before sending.
         return issues::update_issue({.issue_id = "", .summary = "S", .description = std::nullopt},
                                     c);
       }),
       .requests = {},
       .outcome = "error -32603: issue_id must not be empty"},
      {.name = "update_issue with an empty description",
       .routes = {{"POST", "/api/issues/A-1" + changed_fields, {{200, created}}}},
       .call = tool_call([](const TrackerClient& c) {
         // An empty description, unlike the blank issue type in create, is kept and sent as
         // "description":"".
         return issues::update_issue(
             {.issue_id = "A-1", .summary = std::nullopt, .description = ""}, c);
       }),
       .requests = {"POST /api/issues/A-1" + changed_fields + R"( {"description":""})"},
       .outcome = printed},
      {.name = "delete_issue repeats the id as passed",
       .routes = {{"DELETE", "/api/issues/%20A-1", {{200, ""}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return issues::delete_issue({.issue_id = " A-1"}, c); }),
       .requests = {"DELETE /api/issues/%20A-1"},
       .outcome = "{\n"
                  "  \"ok\": true,\n"
                  "  \"deleted_issue_id\": \" A-1\"\n"
                  "}"},
      {.name = "delete_issue failing",
       .routes = {{"DELETE", "/api/issues/A-1", {{500, "x"}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return issues::delete_issue({.issue_id = "A-1"}, c); }),
       .requests = {"DELETE /api/issues/A-1"},
       .outcome = "error -32603: HTTP 500 from {base}/api/issues/A-1: x"},
  });
}

TEST(IssueTools, ApplyCommand) {
  // The command goes to /api/commands as "query", with the issue as a one-entry "issues" array.
  // Nothing is validated, so an empty command is sent and echoed back.
  run_cases({
      {.name = "an empty command is sent and repeated",
       .routes = {{"POST", "/api/commands", {{200, "{}"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::apply_command({.issue_id = "A-1", .command = ""}, c);
       }),
       .requests = {R"(POST /api/commands {"query":"","issues":[{"idReadable":"A-1"}]})"},
       .outcome = "{\n"
                  "  \"ok\": true,\n"
                  "  \"issue_id\": \"A-1\",\n"
                  "  \"command\": \"\"\n"
                  "}"},
      {.name = "a command with a quote and a line feed is printed escaped",
       .routes = {{"POST", "/api/commands", {{200, "{}"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // The quote and the line feed are escaped in the posted JSON and escaped again where the
         // printed result echoes the command.
         return issues::apply_command({.issue_id = "A-1", .command = "tag \"x\"\n"}, c);
       }),
       .requests =
           {R"(POST /api/commands {"query":"tag \"x\"\n","issues":[{"idReadable":"A-1"}]})"},
       .outcome = "{\n"
                  "  \"ok\": true,\n"
                  "  \"issue_id\": \"A-1\",\n"
                  "  \"command\": \"tag \\\"x\\\"\\n\"\n"
                  "}"},
      {.name = "a refused command",
       .routes = {{"POST", "/api/commands", {{400, "unknown command"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // The body of the 400 answer becomes the end of the error message.
         return issues::apply_command({.issue_id = "A-1", .command = "frobnicate"}, c);
       }),
       .requests = {R"(POST /api/commands {"query":"frobnicate","issues":[{"idReadable":"A-1"}]})"},
       .outcome = "error -32603: HTTP 400 from {base}/api/commands: unknown command"},
  });
}

// Activities a0 to a{count - 1} as the tracker sends them, and their pretty array.
std::string activity_page(int count) {
  // For count 3 this gives [{"id":"a0"},{"id":"a1"},{"id":"a2"}]; count 0 gives [].
  std::string page = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) page += ",";
    page += R"({"id":"a)" + std::to_string(i) + R"("})";
  }
  return page + "]";
}
std::string printed_activities(int count) {
  // Zero is handled apart because the loop would otherwise leave "[\n]" instead of the compact []
  // printed for empty arrays.
  if (count == 0) return "[]";
  std::string text = "[\n";
  for (int i = 0; i < count; ++i) {
    // Each entry shows the defaults for fields the page leaves out: timestamp 0, empty author and
    // category strings, and null field, added and removed.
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
    // All entries but the last end with a comma; for count 2, i = 0 gets ",\n" and i = 1 gets
    // "\n".
    text += i + 1 < count ? ",\n" : "\n";
  }
  return text + "]";
}

TEST(IssueTools, HistoryAndFields) {
  // Ends in "$skip=", so each case appends the page offset, 0 or 100.
  const std::string activities =
      "/api/issues/A-1/activities?fields=id,timestamp,author(login,fullName),category(id),"
      "field(name,customField(name)),added(name,id,localizedName,shortName,text),removed(name,id,"
      "localizedName,shortName,text)&categories=CustomFieldCategory%2CSummaryCategory%2C"
      "DescriptionCategory%2CIssueCreatedCategory%2CIssueResolvedCategory%2CCommentsCategory%2C"
      "AttachmentsCategory%2CLinksCategory%2CTagsCategory%2CSprintCategory%2CProjectCategory%2C"
      "IssueVisibilityCategory%2CWorkItemCategory%2CVcsChangeCategory&$top=100&$skip=";
  // Custom fields come from the issue itself, in one request with no paging.
  const std::string custom_fields =
      "/api/issues/A-1?fields=customFields(name,value($type,name,presentation,fullName,login,"
      "minutes,text))";
  const std::string attachments = page_target(
      "/api/issues/A-1/attachments?fields=id,name,url,size,mimeType,created,author(login,fullName)",
      0);
  // The link type query asks for localizedName, but the printed types carry only name,
  // sourceToTarget, targetToSource and directed. An answer of null fails to decode as a list and
  // becomes error -32603.
  const std::string link_types = page_target(
      "/api/issueLinkTypes?fields=name,localizedName,sourceToTarget,targetToSource,directed", 0);
  // Without a limit, one full page of 100 is taken, and the route at skip 100 is never requested.
  // With limit 250 the full first page leads on to skip 100, and the 404 there fails the whole
  // call, unlike the side fetches of get_issue.
  run_cases({
      {.name = "get_issue_activities without limit stops after 100",
       .routes = {{"GET", activities + "0", {{200, activity_page(100)}}},
                  {"GET", activities + "100", {{200, activity_page(100)}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::get_issue_activities({.issue_id = "A-1", .limit = std::nullopt}, c);
       }),
       .requests = {"GET " + activities + "0"},
       .outcome = printed_activities(100)},
      {.name = "get_issue_activities with limit 0",
       .routes = {{"GET", activities + "0", {{200, activity_page(2)}}}},
       .call = tool_call([](const TrackerClient& c) {
         // A limit of 0 still makes the first request, then prints [].
         return issues::get_issue_activities({.issue_id = "A-1", .limit = 0}, c);
       }),
       .requests = {"GET " + activities + "0"},
       .outcome = "[]"},
      {.name = "get_issue_activities with limit 1",
       .routes = {{"GET", activities + "0", {{200, activity_page(3)}}}},
       .call = tool_call([](const TrackerClient& c) {
         // Only the first of the three activities on the page is kept.
         return issues::get_issue_activities({.issue_id = "A-1", .limit = 1}, c);
       }),
       .requests = {"GET " + activities + "0"},
       .outcome = printed_activities(1)},
      {.name = "get_issue_activities failing on a later page",
       .routes = {{"GET", activities + "0", {{200, activity_page(100)}}},
                  {"GET", activities + "100", {{404, "gone"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::get_issue_activities({.issue_id = "A-1", .limit = 250}, c);
       }),
       .requests = {"GET " + activities + "0", "GET " + activities + "100"},
       .outcome = "error -32603: HTTP 404 from {base}" + activities + "100: gone"},
      {.name = "list_issue_custom_fields without customFields",
       .routes = {{"GET", custom_fields, {{200, "{}"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // An issue answer without customFields prints [].
         return issues::list_issue_custom_fields({.issue_id = "A-1"}, c);
       }),
       .requests = {"GET " + custom_fields},
       .outcome = "[]"},
      {.name = "list_issue_custom_fields",
       .routes = {{"GET",
                   custom_fields,
                   {{200, R"({"customFields":[{"name":"Estimation","value":{"minutes":60}}]})"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // The value is printed as received, here with minutes alone.
         return issues::list_issue_custom_fields({.issue_id = "A-1"}, c);
       }),
       .requests = {"GET " + custom_fields},
       .outcome = "[\n"
                  "  {\n"
                  "    \"name\": \"Estimation\",\n"
                  "    \"value\": {\n"
                  "      \"minutes\": 60\n"
                  "    }\n"
                  "  }\n"
                  "]"},
      {.name = "list_issue_attachments without attachments",
       .routes = {{"GET", attachments, {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return issues::list_issue_attachments({.issue_id = "A-1"}, c);
       }),
       .requests = {"GET " + attachments},
       .outcome = "[]"},
      {.name = "list_issue_attachments",
       .routes = {{"GET", attachments, {{200, R"([{"id":"f-1","size":3}])"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // Missing attachment fields print as empty strings, 0 and an empty author.
         return issues::list_issue_attachments({.issue_id = "A-1"}, c);
       }),
       .requests = {"GET " + attachments},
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
                   link_types,
                   {{200, R"([{"name":"Depend","directed":true,"sourceToTarget":"is required for",)"
                          R"("targetToSource":"depends on"}])"}}}},
       .call = tool_call([](const TrackerClient& c) { return issues::list_link_types({}, c); }),
       .requests = {"GET " + link_types},
       .outcome = "[\n"
                  "  {\n"
                  "    \"name\": \"Depend\",\n"
                  "    \"sourceToTarget\": \"is required for\",\n"
                  "    \"targetToSource\": \"depends on\",\n"
                  "    \"directed\": true\n"
                  "  }\n"
                  "]"},
      {.name = "list_link_types answered with something else",
       .routes = {{"GET", link_types, {{200, "null"}}}},
       .call = tool_call([](const TrackerClient& c) { return issues::list_link_types({}, c); }),
       .requests = {"GET " + link_types},
       .outcome = "error -32603: decode response from {base}" + link_types +
                  ": invalid type: null, expected a sequence at line 1 column 4"},
  });
}

}  // namespace
