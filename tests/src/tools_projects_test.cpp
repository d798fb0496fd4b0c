// tests/src/tools_projects_test.cpp - the project tool bodies against the fake tracker.
#include "src/tools/projects.hpp"

#include <gtest/gtest.h>

#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace projects = corvane::tools::projects;
using corvane_test::run_tool_cases;
using corvane_test::tool_call;
using tallis::TrackerClient;
using tallis_test::Route;

const std::string projects_path = "/api/admin/projects";
// Single project PROJ with id 0-1; its absent description, archived and leader print as "", false
// and null.
const Route one_project = {
    "GET", projects_path, {{200, R"([{"id":"0-1","shortName":"PROJ","name":"Project"}])"}}};

TEST(ProjectTools, PrintResultsOrErrors) {
  // 101 projects, one more than a page of 100, so listing them needs a second page; all share
  // shortName P and differ only in id.
  std::vector<std::string> hundred_and_one_projects;
  for (int i = 0; i < 101; ++i)
    hundred_and_one_projects.push_back(R"({"id":"0-)" + std::to_string(i) +
                                       R"(","shortName":"P"})");
  // Custom fields of project 0-1, the id resolved from PROJ, where the State bundle is read.
  const std::string states = "/api/admin/projects/0-1/customFields";
  // Project 0-1 itself, whose plugin settings hold the VCS processors.
  const std::string vcs = "/api/admin/projects/0-1";
  // Here requests are counted, not listed. When the fake tracker repeats the first page for the
  // second request, list_projects stops after two requests with a repeated-page error instead of
  // looping. get_project matches short names case-sensitively, so "proj" is not found.
  run_tool_cases({
      {.name = "list_projects: leader null",
       .routes = {one_project},
       .call = tool_call([](const TrackerClient& c) { return projects::list_projects({}, c); }),
       .requests = 1,
       .outcome = "[\n"
                  "  {\n"
                  "    \"id\": \"0-1\",\n"
                  "    \"shortName\": \"PROJ\",\n"
                  "    \"name\": \"Project\",\n"
                  "    \"description\": \"\",\n"
                  "    \"archived\": false,\n"
                  "    \"leader\": null\n"
                  "  }\n"
                  "]"},
      {.name = "list_projects: request failure",
       .routes = {{"GET", projects_path, {{401, "denied"}}}},
       .call = tool_call([](const TrackerClient& c) { return projects::list_projects({}, c); }),
       .requests = 1,
       .outcome = "error -32603: HTTP 401 from {base}{target 1}: denied"},
      {.name = "list_projects: a tracker that ignores $skip",
       .routes = {},
       .call = tool_call([](const TrackerClient& c) { return projects::list_projects({}, c); }),
       .requests = 2,
       .outcome = "error -32603: repeated page from {base}{target 2}: the tracker ignored $skip",
       .collections = {{projects_path, hundred_and_one_projects,
                        test_support::Paging::ignores_skip}}},
      {.name = "get_project",
       .routes = {one_project},
       .call = tool_call(
           [](const TrackerClient& c) { return projects::get_project({.short_name = "PROJ"}, c); }),
       .requests = 1,
       .outcome = "{\n"
                  "  \"id\": \"0-1\",\n"
                  "  \"shortName\": \"PROJ\",\n"
                  "  \"name\": \"Project\",\n"
                  "  \"description\": \"\",\n"
                  "  \"archived\": false,\n"
                  "  \"leader\": null\n"
                  "}"},
      {.name = "get_project: case differs",
       .routes = {one_project},
       .call = tool_call(
           [](const TrackerClient& c) { return projects::get_project({.short_name = "proj"}, c); }),
       .requests = 1,
       .outcome = "error -32603: project 'proj' not found"},
      {.name = "list_project_states",
       .routes = {one_project,
                  {"GET",
                   states,
                   {{200, R"([{"field":{"name":"State"},"bundle":{"values":[)"
                          R"({"name":"Open","description":"New","isResolved":false},)"
                          R"({"name":"Fixed","isResolved":true}]}}])"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // The project list yields id 0-1, then its custom fields are fetched. Only the field
         // named State is read, and a value without a description prints "".
         return projects::list_project_states({.short_name = "PROJ"}, c);
       }),
       .requests = 2,
       .outcome = "[\n"
                  "  {\n"
                  "    \"name\": \"Open\",\n"
                  "    \"description\": \"New\",\n"
                  "    \"isResolved\": false\n"
                  "  },\n"
                  "  {\n"
                  "    \"name\": \"Fixed\",\n"
                  "    \"description\": \"\",\n"
                  "    \"isResolved\": true\n"
                  "  }\n"
                  "]"},
      {.name = "list_project_states: no State field",
       .routes = {one_project, {"GET", states, {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // A project with no State field yields [] rather than an error.
         return projects::list_project_states({.short_name = "PROJ"}, c);
       }),
       .requests = 2,
       .outcome = "[]"},
      {.name = "list_project_vcs_processors: empty $type left out",
       .routes = {one_project,
                  {"GET",
                   vcs,
                   {{200,
                     R"({"plugins":{"vcsIntegrationSettings":{"processors":[)"
                     R"({"$type":"","enabled":true,"path":"a/b","server":{"url":"u"}}]}}})"}}}},
       .call = tool_call([](const TrackerClient& c) {
         // The empty $type is dropped from the output, and server.url is flattened into serverUrl.
         return projects::list_project_vcs_processors({.short_name = "PROJ"}, c);
       }),
       .requests = 2,
       .outcome = "[\n"
                  "  {\n"
                  "    \"enabled\": true,\n"
                  "    \"path\": \"a/b\",\n"
                  "    \"serverUrl\": \"u\"\n"
                  "  }\n"
                  "]"},
      {.name = "list_project_vcs_processors: unknown project",
       .routes = {one_project},
       .call = tool_call([](const TrackerClient& c) {
         // Short names are not trimmed, so "PROJ " matches nothing, and the call ends after the
         // project list without fetching project 0-1.
         return projects::list_project_vcs_processors({.short_name = "PROJ "}, c);
       }),
       .requests = 1,
       .outcome = "error -32603: project 'PROJ ' not found"},
  });
}

}  // namespace
