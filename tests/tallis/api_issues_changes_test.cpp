// tests/tallis/api_issues_changes_test.cpp - issue creation, update, deletion and commands against
// the fake tracker.
#include "tallis/api_issues.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tallis/api_test_helpers.hpp"

namespace {

using tallis::NewIssue;
using tallis::TrackerClient;
using tallis_test::calling;
using tallis_test::projects_target;
using tallis_test::Route;
using tallis_test::run_cases;

// POST target for creating an issue. Its fields query must match the recorded request line
// character for character, because routes and expected requests are compared as exact strings.
const std::string create_target =
    "/api/issues?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,"
    "name))";
// The tracker's answer to a create. It has no description member, which lets written_created show
// the decoder filling one in.
const std::string created_answer =
    R"({"idReadable":"PROJ-9","summary":"Sum","customFields":[{"name":"Type","value":null}]})";
// How created_answer is written back: description appears as "" although the answer lacked it, and
// members come in the order idReadable, summary, description, customFields.
const std::string written_created = R"({"idReadable":"PROJ-9","summary":"Sum","description":"",)"
                                    R"("customFields":[{"name":"Type","value":null}]})";

// Answers the project look-up with two projects. Only "PROJ" maps to id "0-2", which every create
// body below references. "OTHER" comes first, so the match must be by shortName and not by
// position.
Route projects() {
  return {"GET",
          projects_target,
          {{200, R"([{"id":"0-1","shortName":"OTHER"},{"id":"0-2","shortName":"PROJ"}])"}}};
}

// Wraps create_issue as a test call. The issue is captured by value, so the lambda owns its copy
// after the case list is built.
tallis_test::Call create(NewIssue issue) {
  return calling([issue](const TrackerClient& c) { return tallis::create_issue(c, issue); });
}

// Validation runs before any request: the first three cases have no routes and expect no requests.
// Summary is checked before project name, so when both are blank the summary is reported. The
// project short name is not trimmed for the look-up, so "PROJ " misses "PROJ" and the error quotes
// it with its space. A failed look-up returns its HTTP error and body, and no POST follows.
TEST(CreateIssue, ChecksInOrderBeforeAnyRequest) {
  run_cases({
      {.name = "both blank: the summary is reported",
       .routes = {},
       .call = create({.project_short_name = " ", .summary = "\t\n"}),
       .requests = {},
       .outcome = "error: summary is required"},
      {.name = "a summary of an ideographic space is blank",
       .routes = {},
       .call = create({.project_short_name = "PROJ", .summary = "\xE3\x80\x80"}),
       .requests = {},
       .outcome = "error: summary is required"},
      {.name = "a project short name of blanks",
       .routes = {},
       .call = create({.project_short_name = "  ", .summary = "S"}),
       .requests = {},
       .outcome = "error: project short name is required"},
      {.name = "an unknown project: the look-up only",
       .routes = {projects()},
       .call = create({.project_short_name = "PROJ ", .summary = "S"}),
       .requests = {"GET " + projects_target},
       .outcome = "error: project 'PROJ ' not found"},
      {.name = "the look-up failing",
       .routes = {{"GET", projects_target, {{401, "who?"}}}},
       .call = create({.project_short_name = "PROJ", .summary = "S"}),
       .requests = {"GET " + projects_target},
       .outcome = "error: HTTP 401 from {base}" + projects_target + ": who?"},
  });
}

// The body's member order is project, summary, description, customFields. Summary and description
// go out untrimmed, while Type and Assignee are trimmed: the escaped prefix before "Bug" is
// stripped like whitespace. An empty description and a blank type are left out. With neither Type
// nor Assignee, customFields is dropped entirely. A 503 on the POST is recorded once, so creation
// is not retried. An answer without idReadable fails with the decoder's position.
TEST(CreateIssue, SendsTheBodyInMemberOrder) {
  // Builds an expected request line: method, target and body joined by single spaces, the form in
  // which the helper records requests.
  auto post = [](std::string body) { return "POST " + create_target + " " + body; };
  run_cases({
      {.name = "everything given: Type and Assignee trimmed, the rest untrimmed",
       .routes = {projects(), {"POST", create_target, {{200, created_answer}}}},
       .call = create({.project_short_name = "PROJ",
                       .summary = " Sum ",
                       .description = " ",
                       .issue_type = "\xC2\xA0 Bug ",
                       .assignee = "\tjane\n"}),
       .requests = {"GET " + projects_target,
                    post(R"({"project":{"id":"0-2"},"summary":" Sum ","description":" ",)"
                         R"("customFields":[{"name":"Type","$type":"SingleEnumIssueCustomField",)"
                         R"("value":{"name":"Bug"}},{"name":"Assignee",)"
                         R"("$type":"SingleUserIssueCustomField","value":{"login":"jane"}}]})")},
       .outcome = written_created},
      {.name = "empty description and blank type: neither sent",
       .routes = {projects(), {"POST", create_target, {{200, created_answer}}}},
       .call = create({.project_short_name = "PROJ", .summary = "Sum", .issue_type = "  "}),
       .requests = {"GET " + projects_target, post(R"({"project":{"id":"0-2"},"summary":"Sum"})")},
       .outcome = written_created},
      {.name = "assignee alone",
       .routes = {projects(), {"POST", create_target, {{200, created_answer}}}},
       .call = create({.project_short_name = "PROJ",
                       .summary = "Sum",
                       .description = "Line 1\nLine \"2\"",
                       .assignee = "jane"}),
       .requests = {"GET " + projects_target,
                    post(R"({"project":{"id":"0-2"},"summary":"Sum",)"
                         R"("description":"Line 1\nLine \"2\"","customFields":[{"name":"Assignee",)"
                         R"("$type":"SingleUserIssueCustomField","value":{"login":"jane"}}]})")},
       .outcome = written_created},
      {.name = "a 503 answer is not tried again",
       .routes = {projects(), {"POST", create_target, {{503, "busy"}}}},
       .call = create({.project_short_name = "PROJ", .summary = "Sum"}),
       .requests = {"GET " + projects_target, post(R"({"project":{"id":"0-2"},"summary":"Sum"})")},
       .outcome = "error: HTTP 503 from {base}" + create_target + ": busy"},
      {.name = "an answer that does not read",
       .routes = {projects(), {"POST", create_target, {{200, R"({"summary":"Sum"})"}}}},
       .call = create({.project_short_name = "PROJ", .summary = "Sum"}),
       .requests = {"GET " + projects_target, post(R"({"project":{"id":"0-2"},"summary":"Sum"})")},
       .outcome = "error: decode response from {base}" + create_target +
                  ": missing field `idReadable` at line 1 column 17"},
  });
}

// Only the optionals that are given become body members, with summary before description and
// neither trimmed. An empty string is still sent, so "given but empty" differs from std::nullopt.
// With neither given, "{}" is still posted. The id is percent-encoded into the path ("+" becomes
// %2B). A 500 produces a single POST. An id of "." is refused before any request.
TEST(UpdateIssue, SendsWhatIsGiven) {
  // The same fields query as a create, so an update's answer is decoded into the same issue shape.
  const std::string fields =
      "?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,name))";
  const std::string a1 = "/api/issues/A-1" + fields;
  // Captures the id and both optionals by copy, so each call owns its arguments.
  auto update = [](std::string id, std::optional<std::string> summary,
                   std::optional<std::string> description) {
    return calling(
        [=](const TrackerClient& c) { return tallis::update_issue(c, id, summary, description); });
  };
  // The answer lacks description and customFields, so the expected written form shows them
  // defaulted to "" and [].
  const std::string answer = R"({"idReadable":"A-1","summary":"New"})";
  const std::string written = R"({"idReadable":"A-1","summary":"New","description":"",)"
                              R"("customFields":[]})";
  run_cases({
      {.name = "neither: the empty object is still sent",
       .routes = {{"POST", a1, {{200, answer}}}},
       .call = update("A-1", std::nullopt, std::nullopt),
       .requests = {"POST " + a1 + " {}"},
       .outcome = written},
      {.name = "an empty summary is sent",
       .routes = {{"POST", a1, {{200, answer}}}},
       .call = update("A-1", "", std::nullopt),
       .requests = {"POST " + a1 + R"( {"summary":""})"},
       .outcome = written},
      {.name = "both, summary first, untrimmed",
       .routes = {{"POST", a1, {{200, answer}}}},
       .call = update("A-1", " New ", "text"),
       .requests = {"POST " + a1 + R"( {"summary":" New ","description":"text"})"},
       .outcome = written},
      {.name = "description alone, id percent-encoded",
       .routes = {{"POST", "/api/issues/A%2B1" + fields, {{200, answer}}}},
       .call = update("A+1", std::nullopt, "d"),
       .requests = {"POST /api/issues/A%2B1" + fields + R"( {"description":"d"})"},
       .outcome = written},
      {.name = "a 500 answer is not tried again",
       .routes = {{"POST", a1, {{500, "oops"}}}},
       .call = update("A-1", "x", std::nullopt),
       .requests = {"POST " + a1 + R"( {"summary":"x"})"},
       .outcome = "error: HTTP 500 from {base}" + a1 + ": oops"},
      {.name = "a dot id is refused",
       .routes = {},
       .call = update(".", "x", std::nullopt),
       .requests = {},
       .outcome = R"(error: issue_id must not be "." or "..")"},
  });
}

// Each call sends exactly one DELETE, and any 2xx counts as success. A non-JSON 200 body and an
// empty 204 both yield "ok", so the body is never decoded. "/" and a trailing space in the id
// become %2F and %20. A 502 is recorded once, so there is no retry.
TEST(DeleteIssue, SendsOneDelete) {
  // Captures the id by value, so the wrapped call owns it.
  auto remove = [](std::string id) {
    return calling([id](const TrackerClient& c) { return tallis::delete_issue(c, id); });
  };
  run_cases({
      {.name = "success whatever the body",
       .routes = {{"DELETE", "/api/issues/A-1", {{200, "not json"}}}},
       .call = remove("A-1"),
       .requests = {"DELETE /api/issues/A-1"},
       .outcome = "ok"},
      {.name = "id percent-encoded",
       .routes = {{"DELETE", "/api/issues/A%2F1%20", {{204, ""}}}},
       .call = remove("A/1 "),
       .requests = {"DELETE /api/issues/A%2F1%20"},
       .outcome = "ok"},
      {.name = "a 502 answer is not tried again",
       .routes = {{"DELETE", "/api/issues/A-1", {{502, "gateway"}}}},
       .call = remove("A-1"),
       .requests = {"DELETE /api/issues/A-1"},
       .outcome = "error: HTTP 502 from {base}/api/issues/A-1: gateway"},
  });
}

// Everything goes to /api/commands with "query" before "issues". Each id becomes an idReadable
// object, kept in the given order (A-2 before A-1). Nothing is validated: an empty command with an
// empty list is still posted. A 503 is recorded once, so there is no retry.
TEST(ApplyCommand, PostsTheCommandForTheIssuesInOrder) {
  auto apply = [](std::vector<std::string> ids, std::string command) {
    // Captures the ids and command by copy.
    return calling([=](const TrackerClient& c) { return tallis::apply_command(c, ids, command); });
  };
  run_cases({
      {.name = "two ids in order",
       .routes = {{"POST", "/api/commands", {{200, "{}"}}}},
       .call = apply({"A-2", "A-1"}, "State Fixed"),
       .requests = {R"(POST /api/commands {"query":"State Fixed","issues":)"
                    R"([{"idReadable":"A-2"},{"idReadable":"A-1"}]})"},
       .outcome = "ok"},
      {.name = "no checks: empty command, empty list",
       .routes = {{"POST", "/api/commands", {{200, ""}}}},
       .call = apply({}, ""),
       .requests = {R"(POST /api/commands {"query":"","issues":[]})"},
       .outcome = "ok"},
      {.name = "the one-issue form, ids unencoded in the body",
       .routes = {{"POST", "/api/commands", {{200, ""}}}},
       .call = calling([](const TrackerClient& c) {
         // The single-issue form puts the id into the body as given, with no percent-encoding of
         // "/". The command's quotes are JSON-escaped and its surrounding spaces are kept.
         return tallis::apply_command_to_issue(c, "A/1", " tag \"x\" ");
       }),
       .requests =
           {R"(POST /api/commands {"query":" tag \"x\" ","issues":[{"idReadable":"A/1"}]})"},
       .outcome = "ok"},
      {.name = "a 503 answer is not tried again",
       .routes = {{"POST", "/api/commands", {{503, "later"}}}},
       .call = apply({"A-1"}, "x"),
       .requests = {R"(POST /api/commands {"query":"x","issues":[{"idReadable":"A-1"}]})"},
       .outcome = "error: HTTP 503 from {base}/api/commands: later"},
  });
}

}  // namespace
