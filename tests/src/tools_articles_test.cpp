// tests/src/tools_articles_test.cpp - the article tool bodies against the fake tracker.
#include "src/tools/articles.hpp"

#include <gtest/gtest.h>

#include "tests/src/tool_test_helpers.hpp"

namespace {

namespace articles = corvane::tools::articles;
using corvane_test::run_tool_cases;
using corvane_test::tool_call;
using tallis::TrackerClient;
using tallis_test::Route;

const std::string article = R"({"id":"151-1","idReadable":"PROJ-A-1","summary":"S"})";
const std::string article_printed =
    "{\n"
    "  \"id\": \"151-1\",\n"
    "  \"idReadable\": \"PROJ-A-1\",\n"
    "  \"summary\": \"S\",\n"
    "  \"content\": \"\",\n"
    "  \"updated\": 0,\n"
    "  \"created\": 0,\n"
    "  \"hasChildren\": false,\n"
    "  \"parentArticle\": null,\n"
    "  \"project\": null,\n"
    "  \"tags\": [],\n"
    "  \"visibility\": null,\n"
    "  \"reporter\": null\n"
    "}";

TEST(ArticleTools, PrintResultsOrErrors) {
  const Route projects = {
      "GET", "/api/admin/projects", {{200, R"([{"id":"0-1","shortName":"PROJ"}])"}}};
  run_tool_cases({
      {.name = "list_articles without arguments sends no query and no count",
       .routes = {{"GET", "/api/articles", {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) { return articles::list_articles({}, c); }),
       .requests = 1,
       .outcome = "[]"},
      {.name = "list_articles with project, query and top",
       .routes = {{"GET", "/api/articles", {{200, "[]"}}}},
       .call = tool_call([](const TrackerClient& c) {
         return articles::list_articles({.project_short_name = "PROJ", .query = "x", .top = 3}, c);
       }),
       .requests = 1,
       .outcome = "[]",
       .sent = {"1 ?query=project%3A%20%7BPROJ%7D%20x", "1 ?$top=3"}},
      {.name = "get_article",
       .routes = {{"GET", "/api/articles/PROJ-A-1", {{200, article}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return articles::get_article({.id = "PROJ-A-1"}, c); }),
       .requests = 1,
       .outcome = article_printed},
      {.name = "create_article without content sends an empty content",
       .routes = {projects, {"POST", "/api/articles", {{200, article}}}},
       .call = tool_call([](const TrackerClient& c) {
         return articles::create_article(
             {.project_short_name = "PROJ", .summary = "S", .content = {}, .parent_id = {}}, c);
       }),
       .requests = 2,
       .outcome = article_printed,
       .sent = {R"(2 {"project":{"id":"0-1"},"summary":"S","content":""})"}},
      {.name = "create_article with parent",
       .routes = {projects, {"POST", "/api/articles", {{200, article}}}},
       .call = tool_call([](const TrackerClient& c) {
         return articles::create_article({.project_short_name = "PROJ",
                                          .summary = "S",
                                          .content = "C",
                                          .parent_id = "PROJ-A-0"},
                                         c);
       }),
       .requests = 2,
       .outcome = article_printed,
       .sent = {R"(2 {"project":{"id":"0-1"},"summary":"S","content":"C",)"
                R"("parentArticle":{"id":"PROJ-A-0"}})"}},
      {.name = "create_article with both blank",
       .routes = {projects},
       .call = tool_call([](const TrackerClient& c) {
         return articles::create_article(
             {.project_short_name = " ", .summary = "", .content = {}, .parent_id = {}}, c);
       }),
       .requests = 0,
       .outcome = "error -32603: project short name is required"},
      {.name = "update_article with only an id",
       .routes = {},
       .call = tool_call([](const TrackerClient& c) {
         return articles::update_article({.id = "PROJ-A-1", .summary = {}, .content = {}}, c);
       }),
       .requests = 0,
       .outcome = "error -32603: nothing to update: pass at least one of summary, content"},
      {.name = "update_article",
       .routes = {{"POST", "/api/articles/PROJ-A-1", {{200, article}}}},
       .call = tool_call([](const TrackerClient& c) {
         return articles::update_article({.id = "PROJ-A-1", .summary = "S", .content = {}}, c);
       }),
       .requests = 1,
       .outcome = article_printed,
       .sent = {R"(1 {"summary":"S"})"}},
      {.name = "delete_article acknowledges with the id as passed",
       .routes = {{"DELETE", "/api/articles/PROJ-A-1%20", {{200, ""}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return articles::delete_article({.id = "PROJ-A-1 "}, c); }),
       .requests = 1,
       .outcome = "{\n"
                  "  \"ok\": true,\n"
                  "  \"deleted_article_id\": \"PROJ-A-1 \"\n"
                  "}"},
      {.name = "delete_article failure prints no acknowledgement",
       .routes = {{"DELETE", "/api/articles/PROJ-A-1", {{404, "gone"}}}},
       .call = tool_call(
           [](const TrackerClient& c) { return articles::delete_article({.id = "PROJ-A-1"}, c); }),
       .requests = 1,
       .outcome = "error -32603: HTTP 404 from {base}{target 1}: gone"},
  });
}

}  // namespace
