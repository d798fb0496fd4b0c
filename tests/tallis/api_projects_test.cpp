// tests/tallis/api_projects_test.cpp - project calls against the fake tracker.
#include "tallis/api_projects.hpp"

#include <gtest/gtest.h>

#include "tests/tallis/api_test_helpers.hpp"

namespace {

using tallis::TrackerClient;
using tallis_test::CallCase;
using tallis_test::calling;
using tallis_test::projects_target;
using tallis_test::Route;
using tallis_test::run_cases;

// Only the skip-0 page of project 0-1's custom fields: every answer here has fewer than 100
// entries, so one page ends the listing.
const std::string states_target = tallis_test::page_target(
    "/api/admin/projects/0-1/customFields?fields=field(name),bundle(values(name,description,"
    "isResolved))",
    0);
// The VCS settings come from a single GET without $top or $skip, not from a paged listing.
const std::string vcs_target =
    "/api/admin/projects/0-1?fields=plugins(vcsIntegrationSettings(processors($type,enabled,path,"
    "server(url))))";

// PROJ (id 0-1, with a leader) and proj2 (id 0-2, without one).
const std::string two_projects =
    R"([{"id":"0-1","shortName":"PROJ","name":"Project","description":null,"archived":false,)"
    R"("leader":{"id":"1-1","login":"ann","fullName":"Ann","email":"ann@example.com",)"
    R"("banned":false},"$type":"Project"},{"id":"0-2","shortName":"proj2","name":"Other"}])";

// A route that answers the project listing with status 200 and `answer`; each project call here
// starts with that GET to resolve a short name.
Route projects(std::string answer) {
  return {"GET", projects_target, {{200, std::move(answer)}}};
}

// Decoding fills a null or missing description with "", a missing archived with false and a
// missing leader with null, and it drops $type. A project without shortName fails the whole list,
// and the error gives the decoder's position.
TEST(ProjectCalls, ListProjects) {
  // A non-200 status fails the call, and the error carries the status, the target and the body as
  // sent.
  run_cases({
      {.name = "two projects, one without leader",
       .routes = {projects(two_projects)},
       .call = calling([](const TrackerClient& c) { return tallis::list_projects(c); }),
       .requests = {"GET " + projects_target},
       .outcome = R"([{"id":"0-1","shortName":"PROJ","name":"Project","description":"",)"
                  R"("archived":false,"leader":{"id":"1-1","login":"ann","fullName":"Ann",)"
                  R"("email":"ann@example.com","banned":false}},{"id":"0-2","shortName":"proj2",)"
                  R"("name":"Other","description":"","archived":false,"leader":null}])"},
      {.name = "no projects",
       .routes = {projects("[]")},
       .call = calling([](const TrackerClient& c) { return tallis::list_projects(c); }),
       .requests = {"GET " + projects_target},
       .outcome = "[]"},
      {.name = "status failure",
       .routes = {{"GET", projects_target, {{403, R"({"error":"denied"})"}}}},
       .call = calling([](const TrackerClient& c) { return tallis::list_projects(c); }),
       .requests = {"GET " + projects_target},
       .outcome = "error: HTTP 403 from {base}" + projects_target + R"(: {"error":"denied"})"},
      {.name = "a project without short name fails the list",
       .routes = {projects(R"([{"id":"0-1","shortName":"A"},{"id":"0-2"}])")},
       .call = calling([](const TrackerClient& c) { return tallis::list_projects(c); }),
       .requests = {"GET " + projects_target},
       .outcome = "error: decode response from {base}" + projects_target +
                  ": missing field `shortName` at line 1 column 42"},
  });
}

// Short names match exactly: case and a trailing blank count, a duplicate resolves to the first
// entry, and an empty list gives "not found" even for an empty name.
TEST(ProjectCalls, LookUpByShortName) {
  // Two entries share PROJ; resolve_project_id is expected to return 0-7, the first of them.
  const std::string twice = R"([{"id":"0-7","shortName":"PROJ"},{"id":"0-8","shortName":"PROJ"}])";
  // The last case has no route, so the fake answers 404 with "no answer for GET" and the target,
  // and that error passes through unchanged.
  run_cases({
      {.name = "exact match",
       .routes = {projects(two_projects)},
       .call = calling([](const TrackerClient& c) { return tallis::get_project(c, "proj2"); }),
       .requests = {"GET " + projects_target},
       .outcome = R"({"id":"0-2","shortName":"proj2","name":"Other","description":"",)"
                  R"("archived":false,"leader":null})"},
      {.name = "first of two with the same short name",
       .routes = {projects(twice)},
       .call =
           calling([](const TrackerClient& c) { return tallis::resolve_project_id(c, "PROJ"); }),
       .requests = {"GET " + projects_target},
       .outcome = R"("0-7")"},
      {.name = "case differs",
       .routes = {projects(two_projects)},
       .call = calling([](const TrackerClient& c) { return tallis::get_project(c, "proj"); }),
       .requests = {"GET " + projects_target},
       .outcome = "error: project 'proj' not found"},
      {.name = "trailing blank",
       .routes = {projects(two_projects)},
       .call =
           calling([](const TrackerClient& c) { return tallis::resolve_project_id(c, "PROJ "); }),
       .requests = {"GET " + projects_target},
       .outcome = "error: project 'PROJ ' not found"},
      {.name = "empty name on an empty list",
       .routes = {projects("[]")},
       .call = calling([](const TrackerClient& c) { return tallis::get_project(c, ""); }),
       .requests = {"GET " + projects_target},
       .outcome = "error: project '' not found"},
      {.name = "listing failure passes through",
       .routes = {},
       .call =
           calling([](const TrackerClient& c) { return tallis::resolve_project_id(c, "PROJ"); }),
       .requests = {"GET " + projects_target},
       .outcome = "error: HTTP 404 from {base}" + projects_target + ": no answer for GET " +
                  projects_target},
  });
}

// The call resolves the short name, then reads the first custom field named exactly State that has
// a bundle holding a values array. Entries that fail this test, such as 5, a null field, "state"
// in lower case, a missing bundle or values given as an object, are skipped without error.
TEST(ProjectCalls, ListProjectStates) {
  // Returns a call for `short_name`, captured by value so that the call can outlive the lambda's
  // argument.
  auto states = [](std::string short_name) {
    return calling([short_name](const TrackerClient& c) {
      return tallis::list_project_states(c, short_name);
    });
  };
  // Entries that fail the State test in one way each, in front of the one that passes; the
  // entry after it would not read, which shows it is never looked at.
  const std::string passed_over =
      R"([5,{"field":null,"bundle":{"values":[]}},{"field":{"name":"state"},"bundle":{"values":[]}},)"
      R"({"field":{"name":["State"]},"bundle":{"values":[]}},{"field":{"name":"State"}},)"
      R"({"field":{"name":"State"},"bundle":{}},{"field":{"name":"State"},"bundle":{"values":{}}},)"
      R"({"field":{"name":"State"},"bundle":{"values":[{"name":"Open","description":null,)"
      R"("isResolved":false},["Fixed","done",true],{"name":null,"$type":"StateBundleElement"}]}},)"
      R"({"field":{"name":"State"},"bundle":{"values":[7]}}])";
  // A value may be an object, or a three-element array read as name, description and isResolved. A
  // null name or description becomes "", and a missing isResolved becomes false. A number, or a
  // null isResolved, fails the call. An unknown project stops after the listing. The id is
  // percent-encoded, with a space as %20 and a slash as %2F, and "." or ".." is refused before any
  // request.
  run_cases({
      {.name = "first passing entry, values in order",
       .routes = {projects(two_projects), {"GET", states_target, {{200, passed_over}}}},
       .call = states("PROJ"),
       .requests = {"GET " + projects_target, "GET " + states_target},
       .outcome = R"([{"name":"Open","description":"","isResolved":false},)"
                  R"({"name":"Fixed","description":"done","isResolved":true},)"
                  R"({"name":"","description":"","isResolved":false}])"},
      {.name = "no State entry",
       .routes = {projects(two_projects),
                  {"GET",
                   states_target,
                   {{200, R"([{"field":{"name":"Priority"},)"
                          R"("bundle":{"values":[{"name":"Major"}]}}])"}}}},
       .call = states("PROJ"),
       .requests = {"GET " + projects_target, "GET " + states_target},
       .outcome = "[]"},
      {.name = "empty values",
       .routes = {projects(two_projects),
                  {"GET",
                   states_target,
                   {{200, R"([{"field":{"name":"State"},"bundle":{"values":[]}}])"}}}},
       .call = states("PROJ"),
       .requests = {"GET " + projects_target, "GET " + states_target},
       .outcome = "[]"},
      {.name = "a value that is a number",
       .routes = {projects(two_projects),
                  {"GET",
                   states_target,
                   {{200,
                     R"([{"field":{"name":"State"},"bundle":{"values":[{"name":"A"},5]}}])"}}}},
       .call = states("PROJ"),
       .requests = {"GET " + projects_target, "GET " + states_target},
       .outcome = "error: decode state value: invalid type: integer `5`, expected struct "
                  "BundleValue"},
      {.name = "a value whose isResolved is null",
       .routes =
           {projects(two_projects),
            {"GET",
             states_target,
             {{200, R"([{"field":{"name":"State"},"bundle":{"values":[{"isResolved":null}]}}])"}}}},
       .call = states("PROJ"),
       .requests = {"GET " + projects_target, "GET " + states_target},
       .outcome = "error: decode state value: invalid type: null, expected a boolean"},
      {.name = "answer that is no array",
       .routes = {projects(two_projects), {"GET", states_target, {{200, "{}"}}}},
       .call = states("PROJ"),
       .requests = {"GET " + projects_target, "GET " + states_target},
       .outcome = "error: decode response from {base}" + states_target +
                  ": invalid type: map, expected a sequence at line 1 column 0"},
      {.name = "unknown project sends nothing more",
       .routes = {projects(two_projects)},
       .call = states("proj"),
       .requests = {"GET " + projects_target},
       .outcome = "error: project 'proj' not found"},
      {.name = "project id percent-encoded",
       .routes = {projects(R"([{"id":"0 1/2","shortName":"P"}])")},
       .call = states("P"),
       .requests = {"GET " + projects_target,
                    "GET /api/admin/projects/0%201%2F2/customFields?fields=field(name),"
                    "bundle(values(name,description,isResolved))&$top=100&$skip=0"},
       .outcome = "error: HTTP 404 from {base}/api/admin/projects/0%201%2F2/customFields?"
                  "fields=field(name),bundle(values(name,description,isResolved))&$top=100&"
                  "$skip=0: no answer for GET /api/admin/projects/0%201%2F2/customFields?"
                  "fields=field(name),bundle(values(name,description,isResolved))&$top=100&"
                  "$skip=0"},
      {.name = "a dot-segment project id is refused",
       .routes = {projects(R"([{"id":"..","shortName":"P"}])")},
       .call = states("P"),
       .requests = {"GET " + projects_target},
       .outcome = R"(error: project id must not be "." or "..")"},
  });
}

// Processors are read from plugins.vcsIntegrationSettings.processors; any other shape of
// well-formed JSON gives an empty list instead of an error.
TEST(ProjectCalls, ListVcsProcessors) {
  // Builds a case named after its answer and expecting "[]", the outcome that every shape keeps
  // except the first one and the non-JSON one.
  auto vcs = [](std::string answer) {
    return CallCase{.name = answer,
                    .routes = {projects(two_projects), {"GET", vcs_target, {{200, answer}}}},
                    .call = calling([](const TrackerClient& c) {
                      // PROJ resolves to 0-1 through two_projects, the id that vcs_target names.
                      return tallis::list_vcs_processors(c, "PROJ");
                    }),
                    .requests = {"GET " + projects_target, "GET " + vcs_target},
                    .outcome = "[]"};
  };
  // Five processors yield five entries, the non-object 7 included; server.url becomes serverUrl,
  // and a missing or wrongly typed path or url falls back to "".
  CallCase full = vcs(
      R"({"plugins":{"vcsIntegrationSettings":{"processors":[)"
      R"({"$type":"GitHubProcessor","enabled":true,"path":"org/repo","server":{"url":"https://gh"}},)"
      R"({"$type":"","enabled":"true","path":5,"server":{"url":null}},)"
      R"(7,{"enabled":false,"server":"https://gh"},{"$type":3,"enabled":null,"server":{}}]}}})");
  // Only the first entry keeps $type, while the empty-string and numeric $type values are dropped;
  // enabled given as the string "true" or as null reads as false.
  full.outcome =
      R"([{"$type":"GitHubProcessor","enabled":true,"path":"org/repo","serverUrl":"https://gh"},)"
      R"({"enabled":false,"path":"","serverUrl":""},{"enabled":false,"path":"","serverUrl":""},)"
      R"({"enabled":false,"path":"","serverUrl":""},{"enabled":false,"path":"","serverUrl":""}])";
  // Text that is not JSON at all fails with the decoder's position, unlike well-formed JSON of the
  // wrong shape.
  CallCase not_json = vcs("<html>");
  not_json.outcome =
      "error: decode response from {base}" + vcs_target + ": expected value at line 1 column 1";
  // The unknown-project case ends after the listing, with no VCS request.
  run_cases({
      full,
      vcs("{}"),
      vcs("[]"),
      vcs("null"),
      vcs(R"({"plugins":[{"vcsIntegrationSettings":{"processors":[{}]}}]})"),
      vcs(R"({"plugins":{"vcsIntegrationSettings":null}})"),
      vcs(R"({"plugins":{"vcsIntegrationSettings":{"processors":{"0":{}}}}})"),
      vcs(R"({"plugins":{"vcsIntegrationSettings":{"processors":[]}}})"),
      not_json,
      {.name = "unknown project",
       .routes = {projects(two_projects)},
       .call =
           calling([](const TrackerClient& c) { return tallis::list_vcs_processors(c, "NONE"); }),
       .requests = {"GET " + projects_target},
       .outcome = "error: project 'NONE' not found"},
  });
}

}  // namespace
