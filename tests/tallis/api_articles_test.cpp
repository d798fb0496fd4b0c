// tests/tallis/api_articles_test.cpp - article calls against the fake tracker.
#include "tallis/api_articles.hpp"

#include <gtest/gtest.h>

#include "tests/tallis/api_test_helpers.hpp"

namespace {

using tallis::NewArticle;
using tallis::TrackerClient;
using tallis_test::article_fields;
using tallis_test::article_list_target;
using tallis_test::CallCase;
using tallis_test::calling;
using tallis_test::projects_target;
using tallis_test::Route;
using tallis_test::run_cases;

// Project listing route with one project, PROJ, whose id is 0-1. create_article looks the short
// name up here and sends the id, not the name, in the POST body.
const Route projects = {"GET", projects_target, {{200, R"([{"id":"0-1","shortName":"PROJ"}])"}}};

// Full article as the tracker sends it, including members the written form changes: tags null, a
// parent with only an id, and a reporter carrying $type.
const std::string full_article =
    R"({"id":"151-1","idReadable":"PROJ-A-1","summary":"Intro","content":"Hello\nworld",)"
    R"("updated":2,"created":1,"hasChildren":true,"parentArticle":{"id":"151-0"},)"
    R"("project":{"id":"0-1","shortName":"PROJ","name":"Project"},"tags":null,)"
    R"("visibility":{"type":"limited","$type":"LimitedVisibility"},)"
    R"("reporter":{"login":"ann","fullName":"Ann","$type":"User"}})";
// Expected written form of full_article. Null tags become [], and the parent gains an empty
// idReadable and summary. The reporter loses $type, while the visibility keeps its own $type.
const std::string full_article_written =
    R"({"id":"151-1","idReadable":"PROJ-A-1","summary":"Intro","content":"Hello\nworld",)"
    R"("updated":2,"created":1,"hasChildren":true,)"
    R"("parentArticle":{"id":"151-0","idReadable":"","summary":""},)"
    R"("project":{"id":"0-1","shortName":"PROJ","name":"Project"},"tags":[],)"
    R"("visibility":{"type":"limited","$type":"LimitedVisibility"},)"
    R"("reporter":{"login":"ann","fullName":"Ann"}})";

// Each row gives the optional project, query and top, plus the text expected after the field list.
// The project becomes "project: {X}", and a query follows after one space. The whole text is
// percent-encoded, so PROJ with #Unresolved gives project%3A%20%7BPROJ%7D%20%23Unresolved.
TEST(ArticleCalls, ListArticlesSearchTextAndCount) {
  struct {
    std::optional<std::string> project;
    std::optional<std::string> query;
    std::optional<std::uint32_t> top;
    // With a project, a query that is empty or blank is dropped. Without one, only an empty query
    // is dropped, so two spaces alone go out as %20%20. A query that is sent is not trimmed: " a b
    // " gives %20%20a%20b%20. An empty project still sends project: {}, and top is appended as
    // &$top=N after the query, for both 0 and the largest 32-bit value.
    std::string tail;  // what follows the field list in the request target
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {"PROJ", "#Unresolved", std::nullopt, "&query=project%3A%20%7BPROJ%7D%20%23Unresolved"},
      {"PROJ", "  ", std::nullopt, "&query=project%3A%20%7BPROJ%7D"},
      {"PROJ", "", std::nullopt, "&query=project%3A%20%7BPROJ%7D"},
      {"PROJ", std::nullopt, std::nullopt, "&query=project%3A%20%7BPROJ%7D"},
      {"PROJ", " a b ", std::nullopt, "&query=project%3A%20%7BPROJ%7D%20%20a%20b%20"},
      {"", std::nullopt, std::nullopt, "&query=project%3A%20%7B%7D"},
      {std::nullopt, "  ", std::nullopt, "&query=%20%20"},
      {std::nullopt, "", std::nullopt, ""},
      {std::nullopt, "setup+ü", std::nullopt, "&query=setup%2B%C3%BC"},
      {std::nullopt, std::nullopt, 0, "&$top=0"},
      {"PROJ", "x", 5, "&query=project%3A%20%7BPROJ%7D%20x&$top=5"},
      {std::nullopt, std::nullopt, 4294967295u, "&$top=4294967295"},
  };
  // One case per row, named by its expected tail. The first row's tail is empty, so that case has
  // an empty name.
  std::vector<CallCase> calls;
  for (const auto& c : cases) {
    calls.push_back({.name = c.tail,
                     .routes = {{"GET", article_list_target + c.tail, {{200, "[]"}}}},
                     .call = calling([c](const TrackerClient& client) {
                       return tallis::list_articles(client, c.project, c.query, c.top);
                     }),
                     .requests = {"GET " + article_list_target + c.tail},
                     .outcome = "[]"});
  }
  run_cases(calls);
}

TEST(ArticleCalls, ReadArticles) {
  auto get = [](std::string id) {
    return calling([id](const TrackerClient& c) { return tallis::get_article(c, id); });
  };
  // The listing fills what it does not fetch with defaults: empty content, created 0, hasChildren
  // false, empty tags, and null visibility and reporter. A null parentArticle stays null. In a
  // single read, though, a null created fails decoding instead of becoming 0.
  run_cases({
      {.name = "listing leaves out what it does not fetch",
       .routes = {{"GET",
                   article_list_target,
                   {{200, R"([{"id":"151-1","idReadable":"PROJ-A-1","summary":"Intro",)"
                          R"("updated":1700000000000,"parentArticle":null,)"
                          R"("project":{"id":"0-1","shortName":"PROJ","name":"Project"}}])"}}}},
       .call = calling([](const TrackerClient& c) {
         // All three options are empty, so the request carries only the field list.
         return tallis::list_articles(c, std::nullopt, std::nullopt, std::nullopt);
       }),
       .requests = {"GET " + article_list_target},
       .outcome = R"([{"id":"151-1","idReadable":"PROJ-A-1","summary":"Intro","content":"",)"
                  R"("updated":1700000000000,"created":0,"hasChildren":false,)"
                  R"("parentArticle":null,"project":{"id":"0-1","shortName":"PROJ",)"
                  R"("name":"Project"},"tags":[],"visibility":null,"reporter":null}])"},
      {.name = "listing failure",
       .routes = {{"GET", article_list_target, {{400, "bad query"}}}},
       .call = calling([](const TrackerClient& c) {
         // A failed listing passes the status and body back in the error.
         return tallis::list_articles(c, std::nullopt, std::nullopt, std::nullopt);
       }),
       .requests = {"GET " + article_list_target},
       .outcome = "error: HTTP 400 from {base}" + article_list_target + ": bad query"},
      {.name = "one article",
       .routes = {{"GET", "/api/articles/PROJ-A-1" + article_fields, {{200, full_article}}}},
       .call = get("PROJ-A-1"),
       .requests = {"GET /api/articles/PROJ-A-1" + article_fields},
       .outcome = full_article_written},
      {.name = "id percent-encoded",
       .routes = {},
       .call = get("a b/c"),
       .requests = {"GET /api/articles/a%20b%2Fc" + article_fields},
       .outcome = "error: HTTP 404 from {base}/api/articles/a%20b%2Fc" + article_fields +
                  ": no answer for GET /api/articles/a%20b%2Fc" + article_fields},
      {.name = "created null fails the answer",
       .routes = {{"GET", "/api/articles/A" + article_fields, {{200, R"({"created":null})"}}}},
       .call = get("A"),
       .requests = {"GET /api/articles/A" + article_fields},
       .outcome = "error: decode response from {base}/api/articles/A" + article_fields +
                  ": invalid type: null, expected i64 at line 1 column 15"},
      {.name = "a dot-segment id is refused",
       .routes = {},
       .call = get(".."),
       .requests = {},
       .outcome = R"(error: id must not be "." or "..")"},
  });
}

TEST(ArticleCalls, CreateArticle) {
  auto create = [](NewArticle article) {
    return calling(
        [article](const TrackerClient& c) { return tallis::create_article(c, article); });
  };
  // Request line the fake records for the create POST; the JSON body follows after one space.
  const std::string post = "POST /api/articles" + article_fields;
  const Route created = {"POST", "/api/articles" + article_fields, {{200, full_article}}};
  // The project is checked before the summary, and both before any request. Blank here includes
  // tab, newline and the ideographic space. The short name is matched exactly, so " PROJ" is not
  // found and no POST is made.
  run_cases({
      {.name = "both blank: the project is checked first",
       .routes = {projects},
       .call = create({.project_short_name = " ", .summary = "\t"}),
       .requests = {},
       .outcome = "error: project short name is required"},
      {.name = "blank summary",
       .routes = {projects},
       .call = create({.project_short_name = "PROJ", .summary = "\u3000\n"}),
       .requests = {},
       .outcome = "error: article summary is required"},
      {.name = "unknown project: no POST",
       .routes = {projects, created},
       .call = create({.project_short_name = " PROJ", .summary = "S"}),
       .requests = {"GET " + projects_target},
       .outcome = "error: project ' PROJ' not found"},
      {.name = "with parent, values untrimmed",
       .routes = {projects, created},
       .call = create({.project_short_name = "PROJ",
                       .summary = " Title ",
                       .content = "Body \"quoted\"",
                       .parent_id = "PROJ-A-1"}),
       .requests = {"GET " + projects_target,
                    post + R"( {"project":{"id":"0-1"},"summary":" Title ",)"
                           R"("content":"Body \"quoted\"","parentArticle":{"id":"PROJ-A-1"}})"},
       .outcome = full_article_written},
      {.name = "no content, empty parent",
       .routes = {projects, created},
       .call = create({.project_short_name = "PROJ", .summary = "S", .parent_id = ""}),
       .requests = {"GET " + projects_target,
                    post + R"( {"project":{"id":"0-1"},"summary":"S","content":""})"},
       .outcome = full_article_written},
      {.name = "blank parent is sent",
       .routes = {projects, created},
       .call = create({.project_short_name = "PROJ", .summary = "S", .parent_id = " "}),
       .requests = {"GET " + projects_target,
                    post + R"( {"project":{"id":"0-1"},"summary":"S","content":"",)"
                           R"("parentArticle":{"id":" "}})"},
       .outcome = full_article_written},
      {.name = "a failed POST is not retried",
       .routes = {projects, {"POST", "/api/articles" + article_fields, {{500, "oops"}}}},
       .call = create({.project_short_name = "PROJ", .summary = "S"}),
       .requests = {"GET " + projects_target,
                    post + R"( {"project":{"id":"0-1"},"summary":"S","content":""})"},
       .outcome = "error: HTTP 500 from {base}/api/articles" + article_fields + ": oops"},
  });
}

// The nothing-to-update check comes before the id check, so "." with no fields reports nothing to
// update rather than the dot-segment error.
TEST(ArticleCalls, UpdateAndDeleteArticle) {
  auto update = [](std::string id, std::optional<std::string> summary,
                   std::optional<std::string> content) {
    // The lambda copies the id and both optional values into the call.
    return calling([id, summary, content](const TrackerClient& c) {
      return tallis::update_article(c, id, summary, content);
    });
  };
  auto remove = [](std::string id) {
    return calling([id](const TrackerClient& c) { return tallis::delete_article(c, id); });
  };
  // Update posts to the article's own target with the field list, the same target get_article
  // reads. The answer is decoded as a full article.
  const std::string target = "/api/articles/PROJ-A-1" + article_fields;
  const Route updated = {"POST", target, {{200, full_article}}};
  // Only present fields are sent, summary before content, and an empty content still counts as
  // present. Delete has no field list. Failed updates and deletes are each sent once, and the id
  // is percent-encoded in both.
  run_cases({
      {.name = "nothing to update",
       .routes = {updated},
       .call = update("PROJ-A-1", std::nullopt, std::nullopt),
       .requests = {},
       .outcome = "error: nothing to update: pass at least one of summary, content"},
      {.name = "nothing to update comes before the id check",
       .routes = {},
       .call = update(".", std::nullopt, std::nullopt),
       .requests = {},
       .outcome = "error: nothing to update: pass at least one of summary, content"},
      {.name = "only an empty content",
       .routes = {updated},
       .call = update("PROJ-A-1", std::nullopt, ""),
       .requests = {"POST " + target + R"( {"content":""})"},
       .outcome = full_article_written},
      {.name = "summary then content",
       .routes = {updated},
       .call = update("PROJ-A-1", " New ", "Text"),
       .requests = {"POST " + target + R"( {"summary":" New ","content":"Text"})"},
       .outcome = full_article_written},
      {.name = "only a summary",
       .routes = {updated},
       .call = update("PROJ-A-1", "New", std::nullopt),
       .requests = {"POST " + target + R"( {"summary":"New"})"},
       .outcome = full_article_written},
      {.name = "a failed update is not retried",
       .routes = {{"POST", target, {{503, "busy"}}}},
       .call = update("PROJ-A-1", "New", std::nullopt),
       .requests = {"POST " + target + R"( {"summary":"New"})"},
       .outcome = "error: HTTP 503 from {base}" + target + ": busy"},
      {.name = "a dot-segment id is refused",
       .routes = {},
       .call = update(".", "New", std::nullopt),
       .requests = {},
       .outcome = R"(error: id must not be "." or "..")"},
      {.name = "delete",
       .routes = {{"DELETE", "/api/articles/PROJ-A-1", {{200, ""}}}},
       .call = remove("PROJ-A-1"),
       .requests = {"DELETE /api/articles/PROJ-A-1"},
       .outcome = "ok"},
      {.name = "a failed delete is not retried",
       .routes = {{"DELETE", "/api/articles/A%201", {{500, "no"}}}},
       .call = remove("A 1"),
       .requests = {"DELETE /api/articles/A%201"},
       .outcome = "error: HTTP 500 from {base}/api/articles/A%201: no"},
  });
}

}  // namespace
