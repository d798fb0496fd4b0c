// tests/src/tools_projects_test.cpp - the project tool bodies against the fake tracker.
#include "src/tools/projects.hpp"

#include <gtest/gtest.h>

#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace projects = corvane::tools::projects;
using corvane_test::tool_call;
using tallis::TrackerClient;
using tallis_test::projects_target;
using tallis_test::Route;
using tallis_test::run_cases;

const Route one_project = {
    "GET", projects_target, {{200, R"([{"id":"0-1","shortName":"PROJ","name":"Project"}])"}}};

TEST(ProjectTools, PrintResultsOrErrors) {
  const std::string states_target =
      "/api/admin/projects/0-1/customFields?fields=field(name),bundle(values(name,description,"
      "isResolved))&$top=100&$skip=0";
  const std::string vcs_target =
      "/api/admin/projects/0-1?fields=plugins(vcsIntegrationSettings(processors($type,enabled,"
      "path,server(url))))";
  run_cases({
      {.name = "list_projects: leader null",
       .routes = {one_project},
       .call = tool_call([](const TrackerClient& c) { return projects::list_projects({}, c); }),
       .requests = {"GET " + projects_target},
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
       .routes = {{"GET", projects_target, {{401, "denied"}}}},
       .call = tool_call([](const TrackerClient& c) { return projects::list_projects({}, c); }),
       .requests = {"GET " + projects_target},
       .outcome = "error -32603: HTTP 401 from {base}" + projects_target + ": denied"},
      {.name = "get_project",
       .routes = {one_project},
       .call = tool_call(
           [](const TrackerClient& c) { return projects::get_project({.short_name = "PROJ"}, c); }),
       .requests = {"GET " + projects_target},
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
       .requests = {"GET " + projects_target},
       .outcome = "error -32603: project 'proj' not found"},
      {.name = "list_project_states",
       .routes = {one_project,
                  {"GET",
                   states_target,
                   {{200, R"([{"field":{"name":"State"},"bundle":{"values":[)"
                          R"({"name":"Open","description":"New","isResolved":false},)"
                          R"({"name":"Fixed","isResolved":true}]}}])"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return projects::list_project_states({.short_name = "PROJ"}, c);
       }),
       .requests = {"GET " + projects_target, "GET " + states_target},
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
       .routes = {one_project, {"GET", states_target, {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return projects::list_project_states({.short_name = "PROJ"}, c);
       }),
       .requests = {"GET " + projects_target, "GET " + states_target},
       .outcome = "[]"},
      {.name = "list_project_vcs_processors: empty $type left out",
       .routes = {one_project,
                  {"GET",
                   vcs_target,
                   {{200,
                     R"({"plugins":{"vcsIntegrationSettings":{"processors":[)"
                     R"({"$type":"","enabled":true,"path":"a/b","server":{"url":"u"}}]}}})"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return projects::list_project_vcs_processors({.short_name = "PROJ"}, c);
       }),
       .requests = {"GET " + projects_target, "GET " + vcs_target},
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
         return projects::list_project_vcs_processors({.short_name = "PROJ "}, c);
       }),
       .requests = {"GET " + projects_target},
       .outcome = "error -32603: project 'PROJ ' not found"},
  });
}

}  // namespace
