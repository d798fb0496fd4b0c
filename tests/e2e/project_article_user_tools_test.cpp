// The project, agile, article and user tools called through the binary against the fake tracker:
// each call's reply line and the tracker requests it makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/session.hpp"

namespace {

using corvane_e2e::projects_target;
using corvane_e2e::Session;

// Shared by the current-user and user-list reads.
const std::string user_fields = "?fields=id,login,fullName,email,banned";
const std::string article_fields =
    "?fields=id,idReadable,summary,content,updated,created,hasChildren,parentArticle(id,"
    "idReadable,summary),project(id,shortName,name),tags(id,name),visibility,"
    "reporter(login,fullName)";

// The shared helpers take the id as JSON text; the rows count their ids from 1.
std::string call(int id, std::string_view name, std::string_view arguments) {
  return corvane_e2e::call(std::to_string(id), name, arguments);
}
std::string text_result(int id, std::string_view escaped_text) {
  return corvane_e2e::text_result(std::to_string(id), escaped_text);
}
std::string error_reply(int id, int code, std::string_view message) {
  return corvane_e2e::error_reply(std::to_string(id), code, message);
}

// Rows whose arguments fail validation make no tracker request, which the expected list below
// shows.
TEST(ProjectArticleUserTools, AnswerThroughTheBinary) {
  Session session;
  session.tracker.on("GET", projects_target).reply(200, R"([{"id":"0-1","shortName":"P"}])");
  // No boards exist, so list_boards gives "[]" and list_sprints cannot find board "B".
  session.tracker.on("GET", "/api/agiles?fields=id,name&$top=100&$skip=0").reply(200, "[]");
  // Fields left out or null are filled in the printed article: tags null becomes [], hasChildren
  // false, reporter null, and project id and name "". The escaped quotes in content come out
  // escaped twice in the reply line.
  session.tracker.on("GET", "/api/articles/P-A-1" + article_fields)
      .reply(200, R"({"id":"1-7","idReadable":"P-A-1","summary":"Setup","content":"Run \"make\"",)"
                  R"("updated":5,"created":4,"project":{"shortName":"P","$type":"Project"},)"
                  R"("tags":null,"visibility":{"$type":"UnlimitedVisibility"}})");
  // An empty 200 body is enough for delete_article to report success.
  session.tracker.on("DELETE", "/api/articles/P-A-1").reply(200, "");
  // An empty user object prints every field with its default.
  session.tracker.on("GET", "/api/users/me" + user_fields).reply(200, "{}");
  // list_users with top null sends $top=100 and, unlike the other lists, no $skip.
  session.tracker.on("GET", "/api/users" + user_fields + "&$top=100").reply(200, "[]");
  session.tracker.on_any().reply(200, "[]");
  ASSERT_TRUE(session.initialize());

  struct {
    std::string tool;
    std::string arguments;
    std::string reply;  // the row ids count from 1
  } cases[] = {
      {"list_projects", "{}",
       text_result(1, R"([\n  {\n    \"id\": \"0-1\",\n    \"shortName\": \"P\",\n)"
                      R"(    \"name\": \"\",\n    \"description\": \"\",\n)"
                      R"(    \"archived\": false,\n    \"leader\": null\n  }\n])")},
      {"get_project", R"({"short_name":"p"})", error_reply(2, -32603, "project 'p' not found")},
      {"list_project_states", R"({"short_name":"P"})", text_result(3, "[]")},
      {"list_project_vcs_processors", R"({"short_name":"P"})", text_result(4, "[]")},
      {"list_boards", "null", text_result(5, "[]")},
      {"list_sprints", R"({"board_name":"B"})", error_reply(6, -32603, "board 'B' not found")},
      {"list_articles", "{}", text_result(7, "[]")},
      {"get_article", R"({"id":"P-A-1"})",
       text_result(8, R"({\n  \"id\": \"1-7\",\n  \"idReadable\": \"P-A-1\",\n)"
                      R"(  \"summary\": \"Setup\",\n  \"content\": \"Run \\\"make\\\"\",\n)"
                      R"(  \"updated\": 5,\n  \"created\": 4,\n  \"hasChildren\": false,\n)"
                      R"(  \"parentArticle\": null,\n  \"project\": {\n    \"id\": \"\",\n)"
                      R"(    \"shortName\": \"P\",\n    \"name\": \"\"\n  },\n  \"tags\": [],\n)"
                      R"(  \"visibility\": {\n    \"$type\": \"UnlimitedVisibility\"\n  },\n)"
                      R"(  \"reporter\": null\n})")},
      {"create_article", R"({"project_short_name":" ","summary":""})",
       error_reply(9, -32603, "project short name is required")},
      {"update_article", R"({"id":"P-A-1"})",
       error_reply(10, -32603, "nothing to update: pass at least one of summary, content")},
      {"delete_article", R"({"id":"P-A-1"})",
       text_result(11, R"({\n  \"ok\": true,\n  \"deleted_article_id\": \"P-A-1\"\n})")},
      {"get_current_user", "{}",
       text_result(12, R"({\n  \"id\": \"\",\n  \"login\": \"\",\n  \"fullName\": \"\",\n)"
                       R"(  \"email\": \"\",\n  \"banned\": false\n})")},
      {"list_users", R"({"top":null})", text_result(13, "[]")},
      {"get_user", "{}",
       error_reply(14, -32602, "failed to deserialize parameters: missing field `login`")},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    session.send(call(++id, c.tool, c.arguments));
    EXPECT_EQ(session.child.read_line().value_or("none"), c.reply);
  }

  // Only method and target are compared here; the bodies are not.
  std::vector<std::string> requests;
  for (const auto& request : session.tracker.requests()) {
    requests.push_back(request.method + " " + request.target);
  }
  // The project tools each re-read the project list to resolve "P" to "0-1" before any per-project
  // read. create_article, update_article and get_user fail validation and add nothing.
  const std::vector<std::string> expected = {
      "GET " + projects_target,
      "GET " + projects_target,
      "GET " + projects_target,
      "GET /api/admin/projects/0-1/customFields?fields=field(name),bundle(values(name,"
      "description,isResolved))&$top=100&$skip=0",
      "GET " + projects_target,
      "GET /api/admin/projects/0-1?fields=plugins(vcsIntegrationSettings(processors($type,"
      "enabled,path,server(url))))",
      "GET /api/agiles?fields=id,name&$top=100&$skip=0",
      "GET /api/agiles?fields=id,name&$top=100&$skip=0",
      "GET /api/articles?fields=id,idReadable,summary,updated,parentArticle(id,idReadable,"
      "summary),project(id,shortName,name)",
      "GET /api/articles/P-A-1" + article_fields,
      "DELETE /api/articles/P-A-1",
      "GET /api/users/me" + user_fields,
      "GET /api/users" + user_fields + "&$top=100",
  };
  EXPECT_EQ(requests, expected);
  // After closing input the program must exit 0, with every call above already answered.
  session.child.close_input();
  EXPECT_EQ(session.child.wait(), 0);
}

}  // namespace
