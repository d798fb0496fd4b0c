// The issue, history, field, comment, work item and sprint assignment tools called through the
// binary against the fake tracker: each call's reply line, how many tracker requests the calls
// make, and the log line of a failed sprint fetch during a search. The routes name paths only;
// the requests' targets are pinned in the tracker client's tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/session.hpp"

namespace {

using corvane_e2e::call;
using corvane_e2e::error_reply;
using corvane_e2e::projects_path;
using corvane_e2e::Session;
using corvane_e2e::text_result;

const std::string a1 = "/api/issues/A-1";

// The pretty text of an issue with only an id, JSON-escaped as it stands in a reply line.
std::string printed_issue(std::string_view id, std::string_view indent) {
  const std::string in(indent);
  return R"({\n)" + in + R"(  \"idReadable\": \")" + std::string(id) + R"(\",\n)" + in +
         R"(  \"summary\": \"\",\n)" + in + R"(  \"description\": \"\",\n)" + in +
         R"(  \"customFields\": []\n)" + in + "}";
}

TEST(IssueCommentWorkItemTools, AnswerThroughTheBinary) {
  Session session;
  auto& tracker = session.tracker;
  // Every request the calls make has a route of its own, so a call that asked for anything else
  // would get 404 and an error reply.
  tracker.on("GET", "/api/issues").reply(200, R"([{"idReadable":"A-1"}])");
  tracker.on("GET", a1).reply(200, R"({"idReadable":"A-1"})");
  for (const char* list : {"/sprints", "/comments", "/timeTracking/workItems", "/links",
                           "/activities", "/attachments"}) {
    tracker.on("GET", a1 + list).reply(200, "[]");
  }
  tracker.on("GET", "/api/issueLinkTypes").reply(200, "[]");
  tracker.on("GET", projects_path).reply(200, R"([{"id":"0-1","shortName":"P"}])");
  tracker.on("POST", "/api/issues").reply(200, R"({"idReadable":"P-1"})");
  tracker.on("POST", a1).reply(200, R"({"idReadable":"A-1"})");
  tracker.on("DELETE", a1).reply(200, "");
  tracker.on("POST", "/api/commands").reply(200, "{}");
  tracker.on("POST", a1 + "/comments").reply(200, "{}");
  tracker.on("POST", a1 + "/timeTracking/workItems").reply(200, "{}");
  tracker.on("DELETE", a1 + "/timeTracking/workItems/w%2F1").reply(200, "");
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
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    session.send(call(std::to_string(++id), c.tool, c.arguments));
    EXPECT_EQ(session.child.read_line().value_or("none"), c.reply);
  }

  // Two for the search, five each for get_issue and list_comments, two for create_issue, one
  // for each other call that reaches the tracker.
  EXPECT_EQ(tracker.requests().size(), 26u);
  session.child.close_input();
  EXPECT_EQ(session.child.wait(), 0);
}

TEST(IssueCommentWorkItemTools, SearchLogsAFailedSprintFetchAndSucceeds) {
  Session session(corvane_e2e::Environment{{"CORVANE_LOG", "tallis::api=warn"}});
  session.tracker.on("GET", "/api/issues").reply(200, R"([{"idReadable":"A-1"}])");
  session.tracker.on("GET", a1 + "/sprints").reply(404, "gone");
  ASSERT_TRUE(session.initialize());

  session.send(call("1", "search_issues", R"({"query":""})"));
  EXPECT_EQ(session.child.read_line().value_or("none"),
            text_result("1", R"([\n  )" + printed_issue("A-1", "  ") + R"(\n])"));
  session.child.close_input();
  EXPECT_EQ(session.child.wait(), 0);
  const std::vector<test_support::RecordedRequest> requests = session.tracker.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(corvane_e2e::mask_times(session.child.rest_of_error()),
            "<time>  WARN tallis::api: could not fetch sprints for issue; continuing issue=A-1 "
            "error=HTTP 404 from " +
                session.tracker.base_url() + requests[1].target + ": gone\n");
}

}  // namespace
