// The issue, history, field, comment, work item and sprint assignment tools called through the
// binary against the fake tracker: each call's reply line, the tracker requests it makes, and the
// log line of a failed sprint fetch during a search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/session.hpp"

namespace {

using corvane_e2e::call;
using corvane_e2e::error_reply;
using corvane_e2e::projects_target;
using corvane_e2e::Session;
using corvane_e2e::text_result;

// The search with an empty query, as both tests send it: the target ends at "query=" with nothing
// after it.
const std::string search_target =
    "/api/issues?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,"
    "name)),assignee(fullName,login)&query=";
// The fields of the single-issue read that get_issue and list_comments make; unlike the search
// fields, these include description and minutes.
const std::string detail_fields =
    "?fields=idReadable,summary,description,customFields(name,value(login,fullName,presentation,"
    "name,minutes))";
// The fields asked back when an issue is created or updated; the tracker answers both POSTs with
// only an idReadable.
const std::string changed_fields =
    "?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,name))";
// The read behind list_issue_custom_fields; the tracker answers it with "{}", which the tool
// prints as an empty list.
const std::string custom_fields =
    "?fields=customFields(name,value($type,name,presentation,fullName,login,minutes,text))";
// Every list is fetched in pages; the tracker here never holds more than one.
const std::string first_page = "&$top=100&$skip=0";
// Used only for the comment read inside an issue's full read; list_comments adds no separate call
// of its own.
const std::string comments =
    "/comments?fields=id,created,updated,text,author(login,fullName)" + first_page;
// Without id, unlike the list_work_items read further down in the expected requests.
const std::string work_items =
    "/timeTracking/workItems?fields=date,duration(minutes,presentation),author(login,fullName),"
    "text" +
    first_page;
const std::string sprints = "/sprints?fields=id,name,isCurrent,start,finish,archived" + first_page;
const std::string links =
    "/links?fields=linkType(name,localizedName,sourceToTarget,targetToSource,directed),"
    "issues(idReadable,summary,resolved)" +
    first_page;
const std::string activity_categories =
    "&categories=CustomFieldCategory%2CSummaryCategory%2CDescriptionCategory%2C"
    "IssueCreatedCategory%2CIssueResolvedCategory%2CCommentsCategory%2CAttachmentsCategory%2C"
    "LinksCategory%2CTagsCategory%2CSprintCategory%2CProjectCategory%2CIssueVisibilityCategory%2C"
    "WorkItemCategory%2CVcsChangeCategory";

// The pretty text of an issue with only an id, JSON-escaped as it stands in a reply line.
std::string printed_issue(std::string_view id, std::string_view indent) {
  // Each line after the first gets `indent` in front, so "  " nests the issue inside a top-level
  // array. A tracker reply of only {"idReadable":"A-1"} still prints an empty summary, description
  // and customFields.
  const std::string in(indent);
  return R"({\n)" + in + R"(  \"idReadable\": \")" + std::string(id) + R"(\",\n)" + in +
         R"(  \"summary\": \"\",\n)" + in + R"(  \"description\": \"\",\n)" + in +
         R"(  \"customFields\": []\n)" + in + "}";
}

TEST(IssueCommentWorkItemTools, AnswerThroughTheBinary) {
  Session session;
  auto& tracker = session.tracker;
  // The tracker's one search hit; the search then also reads that issue's sprints, which on_any
  // answers with "[]".
  tracker.on("GET", search_target).reply(200, R"([{"idReadable":"A-1"}])");
  tracker.on("GET", "/api/issues/A-1" + detail_fields).reply(200, R"({"idReadable":"A-1"})");
  // create_issue turns the short name "P" into the project id "0-1" through this list before it
  // posts.
  tracker.on("GET", projects_target).reply(200, R"([{"id":"0-1","shortName":"P"}])");
  tracker.on("POST", "/api/issues" + changed_fields).reply(200, R"({"idReadable":"P-1"})");
  tracker.on("POST", "/api/issues/A-1" + changed_fields).reply(200, R"({"idReadable":"A-1"})");
  tracker.on("GET", "/api/issues/A-1" + custom_fields).reply(200, "{}");
  // Every request without its own route gets 200 with "[]": comments, work items, sprints, links,
  // commands and the DELETEs among them.
  tracker.on_any().reply(200, "[]");
  // The initialize handshake must succeed before any tools/call is sent.
  ASSERT_TRUE(session.initialize());

  struct {
    std::string tool;
    std::string arguments;
    std::string reply;  // the row ids count from 1
  } cases[] = {
      {"search_issues", "{}", text_result("1", R"([\n  )" + printed_issue("A-1", "  ") + R"(\n])")},
      {"get_issue", R"({"issue_id":"A-1"})",
       text_result("2", R"({\n  \"issue\": )" + printed_issue("A-1", "  ") +
                            R"(,\n  \"comments\": [],\n  \"workItems\": [],\n)"
                            R"(  \"sprints\": [],\n  \"links\": [],\n  \"warnings\": []\n})")},
      {"create_issue", R"({"project_short_name":"P","summary":"S","issue_type":" Bug "})",
       text_result("3", printed_issue("P-1", ""))},
      {"update_issue", R"({"issue_id":"A-1"})", text_result("4", printed_issue("A-1", ""))},
      {"delete_issue", R"({"issue_id":"A-1"})",
       text_result("5", R"({\n  \"ok\": true,\n  \"deleted_issue_id\": \"A-1\"\n})")},
      {"apply_command", R"({"issue_id":"A-1","command":"State Fixed"})",
       text_result("6", R"({\n  \"ok\": true,\n  \"issue_id\": \"A-1\",\n)"
                        R"(  \"command\": \"State Fixed\"\n})")},
      {"set_issue_sprint", R"({"issue_id":"A-1","board_name":"B","sprint_name":"S 1"})",
       text_result("7", R"({\n  \"ok\": true,\n  \"issue_id\": \"A-1\",\n)"
                        R"(  \"board\": \"B\",\n  \"sprint\": \"S 1\"\n})")},
      {"get_issue_activities", R"({"issue_id":"A-1","limit":null})", text_result("8", "[]")},
      {"list_issue_custom_fields", R"({"issue_id":"A-1"})", text_result("9", "[]")},
      {"list_issue_attachments", R"({"issue_id":"A-1"})", text_result("10", "[]")},
      {"list_link_types", "", text_result("11", "[]")},
      {"list_comments", R"({"issue_id":"A-1"})", text_result("12", "[]")},
      {"add_comment", R"({"issue_id":"A-1","text":""})",
       text_result("13", R"({\n  \"ok\": true,\n  \"issue_id\": \"A-1\"\n})")},
      {"list_work_items", R"({"issue_id":"A-1"})", text_result("14", "[]")},
      {"add_work_item", R"({"issue_id":"A-1","minutes":0,"description":""})",
       error_reply("15", -32603, "minutes must be positive")},
      {"add_work_item", R"({"issue_id":"A-1","minutes":90,"description":" "})",
       text_result("16", R"({\n  \"ok\": true,\n  \"issue_id\": \"A-1\",\n  \"minutes\": 90\n})")},
      {"add_work_item", R"({"issue_id":"A-1","minutes":5})",
       error_reply("17", -32602, "failed to deserialize parameters: missing field `description`")},
      {"delete_work_item", R"({"issue_id":"A-1","work_item_id":"w/1"})",
       text_result("18", R"({\n  \"ok\": true,\n  \"deleted_work_item_id\": \"w/1\"\n})")},
      {"create_issue", R"({"project_short_name":"P","summary":" "})",
       error_reply("19", -32603, "summary is required")},
  };
  // Ids go from 1 up in row order, which is why each row's expected reply carries its own position
  // as id.
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    session.send(call(std::to_string(++id), c.tool, c.arguments));
    // A missing reply line becomes "none", so it fails the comparison instead of throwing.
    EXPECT_EQ(session.child.read_line().value_or("none"), c.reply);
  }

  // Bodies are joined after a space only when present, so the DELETEs and GETs appear as method
  // and target alone.
  std::vector<std::string> requests;
  for (const auto& request : tracker.requests()) {
    std::string line = request.method + " " + request.target;
    if (!request.body.empty()) line += " " + request.body;
    requests.push_back(std::move(line));
  }
  const std::string a1 = "/api/issues/A-1";
  // Rows that fail validation make no request. Example: the second create_issue has summary " "
  // and fails before the project lookup, so projects_target appears only once. Zero minutes and
  // the missing description likewise leave no trace here.
  const std::vector<std::string> expected = {
      "GET " + search_target,
      "GET " + a1 + "/sprints?fields=id,name" + first_page,
      "GET " + a1 + detail_fields,
      "GET " + a1 + comments,
      "GET " + a1 + work_items,
      "GET " + a1 + sprints,
      "GET " + a1 + links,
      "GET " + projects_target,
      "POST /api/issues" + changed_fields +
          R"( {"project":{"id":"0-1"},"summary":"S","customFields":[{"name":"Type",)"
          R"("$type":"SingleEnumIssueCustomField","value":{"name":"Bug"}}]})",
      "POST " + a1 + changed_fields + " {}",
      "DELETE " + a1,
      R"(POST /api/commands {"query":"State Fixed","issues":[{"idReadable":"A-1"}]})",
      R"(POST /api/commands {"query":"Board {B} {S 1}","issues":[{"idReadable":"A-1"}]})",
      "GET " + a1 +
          "/activities?fields=id,timestamp,author(login,fullName),category(id),field(name,"
          "customField(name)),added(name,id,localizedName,shortName,text),removed(name,id,"
          "localizedName,shortName,text)" +
          activity_categories + first_page,
      "GET " + a1 + custom_fields,
      "GET " + a1 + "/attachments?fields=id,name,url,size,mimeType,created,author(login,fullName)" +
          first_page,
      "GET /api/issueLinkTypes?fields=name,localizedName,sourceToTarget,targetToSource,directed" +
          first_page,
      "GET " + a1 + detail_fields,
      "GET " + a1 + comments,
      "GET " + a1 + work_items,
      "GET " + a1 + sprints,
      "GET " + a1 + links,
      "POST " + a1 + R"(/comments?fields=id,text {"text":""})",
      "GET " + a1 +
          "/timeTracking/workItems?fields=id,date,duration(minutes,presentation),author(login,"
          "fullName),text" +
          first_page,
      "POST " + a1 +
          "/timeTracking/workItems?fields=date,duration(minutes),author(login),text "
          R"({"duration":{"presentation":"90m"},"text":" "})",
      "DELETE " + a1 + "/timeTracking/workItems/w%2F1",
  };
  EXPECT_EQ(requests, expected);
  // Closing standard input ends the program, and it must then exit with status 0.
  session.child.close_input();
  EXPECT_EQ(session.child.wait(), 0);
}

TEST(IssueCommentWorkItemTools, SearchLogsAFailedSprintFetchAndSucceeds) {
  // Only warnings and above from tallis::api reach standard error, so the single expected line is
  // the sprint failure.
  Session session(corvane_e2e::Environment{{"CORVANE_LOG", "tallis::api=warn"}});
  session.tracker.on("GET", search_target).reply(200, R"([{"idReadable":"A-1"}])");
  // A 404 on the per-issue sprint read must not fail the search: the reply below matches the first
  // test's search reply.
  session.tracker.on("GET", "/api/issues/A-1/sprints?fields=id,name" + first_page)
      .reply(404, "gone");
  ASSERT_TRUE(session.initialize());

  session.send(call("1", "search_issues", R"({"query":""})"));
  EXPECT_EQ(session.child.read_line().value_or("none"),
            text_result("1", R"([\n  )" + printed_issue("A-1", "  ") + R"(\n])"));
  session.child.close_input();
  EXPECT_EQ(session.child.wait(), 0);
  // The warning carries the issue id, the status, the full URL on the tracker's own base URL and
  // the body "gone"; the timestamp is masked because it varies.
  EXPECT_EQ(corvane_e2e::mask_times(session.child.rest_of_error()),
            "<time>  WARN tallis::api: could not fetch sprints for issue; continuing issue=A-1 "
            "error=HTTP 404 from " +
                session.tracker.base_url() + "/api/issues/A-1/sprints?fields=id,name" + first_page +
                ": gone\n");
}

}  // namespace
