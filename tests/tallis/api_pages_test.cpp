// tests/tallis/api_pages_test.cpp - collections fetched whole in pages of 100, against a fake
// tracker that answers at most 42 elements of a request without "$top", as the tracker does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tallis/api_agile.hpp"
#include "tallis/api_issues.hpp"
#include "tallis/api_projects.hpp"
#include "tallis/api_work_items.hpp"
#include "tests/tallis/api_test_helpers.hpp"

namespace {

using tallis::TrackerClient;
using tallis_test::calling;
using tallis_test::page_target;
using tallis_test::projects_listing;
using tallis_test::run_cases;
using test_support::Paging;

// `pattern` with every "#" replaced by `i`.
std::string numbered(std::string_view pattern, int i) {
  // Builds the result one character at a time, so every "#" in `pattern` is replaced, not only the
  // first: numbered(R"({"id":"f-#","size":#})", 7) gives {"id":"f-7","size":7}.
  std::string out;
  for (char c : pattern) {
    if (c == '#') {
      // std::to_string writes `i` in decimal without padding, so 42 turns "P#" into "P42" and 0
      // turns it into "P0".
      out += std::to_string(i);
    } else {
      out += c;
    }
  }
  return out;
}
// The elements 0 to `count - 1` made from `pattern`, as the tracker holds them.
std::vector<std::string> elements(int count, std::string_view pattern) {
  std::vector<std::string> out;
  // A zero or negative `count` skips the loop and yields an empty vector.
  for (int i = 0; i < count; ++i)
    out.push_back(numbered(pattern, i));
  return out;
}
// The elements 0 to `count - 1` made from `pattern`, as one JSON array.
std::string array(int count, std::string_view pattern) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    // The comma goes before every element but the first, so array(2, "x#") is [x0,x1] and array(0,
    // "x#") is [].
    if (i > 0) out += ",";
    out += numbered(pattern, i);
  }
  return out + "]";
}
// The GETs of the first `count` pages of the collection at `target`.
std::vector<std::string> page_requests(std::string_view target, int count) {
  std::vector<std::string> out;
  // Page p asks for skip p * 100, so a count of 3 gives the skips 0, 100 and 200 in that order.
  for (int page = 0; page < count; ++page)
    out.push_back("GET " + page_target(target, page * 100));
  return out;
}
// Takes `first` by value and appends `then` to it, so the requests of `first` stay ahead of those
// of `then`.
std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// A project as the fake tracker sends it, with only id, shortName and $type, and # standing for
// the element's index.
const std::string sent_project = R"({"id":"0-#","shortName":"P#","$type":"Project"})";
// The same project as the client writes it: $type is dropped, and the missing name, description,
// archived and leader are filled with "", "", false and null.
const std::string written_project =
    R"({"id":"0-#","shortName":"P#","name":"","description":"","archived":false,"leader":null})";
// find_board requests every page of this listing, even when the board it looks for is on the first
// page.
const std::string boards_listing = "/api/agiles?fields=id,name";
// Every per-issue target below starts from this path for issue A-1.
const std::string issue_a1 = "/api/issues/A-1";
// The requests of an issue's detail: the issue, then its four lists.
const std::string issue_target =
    issue_a1 +
    "?fields=idReadable,summary,description,customFields(name,value(login,fullName,"
    "presentation,name,minutes))";
// Comments of A-1, the first of the four lists that the detail call pages.
const std::string comments =
    issue_a1 + "/comments?fields=id,created,updated,text,author(login,fullName)";
// Work items with the fields the detail call reads; unlike the listing that list_work_items pages,
// this field list has no id.
const std::string work_items = issue_a1 +
                               "/timeTracking/workItems?fields=date,duration(minutes,"
                               "presentation),author(login,fullName),text";
// Sprints with the full field set the detail call asks for; the search case uses a shorter id,name
// form.
const std::string sprints = issue_a1 + "/sprints?fields=id,name,isCurrent,start,finish,archived";
// Links, the last of the four lists; the detail test fails their second page to show that a failed
// list becomes a warning.
const std::string links = issue_a1 +
                          "/links?fields=linkType(name,localizedName,sourceToTarget,"
                          "targetToSource,directed),issues(idReadable,summary,resolved)";

// Each case gives the fake a collection longer than the 42 elements an unpaged request returns, so
// only a client that pages until it gets a short page sees every element.
TEST(CollectionPages, EveryElementArrivesInPagesOfAHundred) {
  // The custom fields of project 0-0, the id that sent_project gives to element 0.
  const std::string states_listing =
      "/api/admin/projects/0-0/customFields?fields=field(name),bundle(values(name,description,"
      "isResolved))";
  // 42 other custom fields in front of the State field, which a single request would not reach.
  std::vector<std::string> custom_fields = elements(42, R"({"field":{"name":"F#"}})");
  // State sits at index 42; its values lack description and isResolved, which the outcome fills
  // with "" and false.
  custom_fields.push_back(
      R"({"field":{"name":"State"},"bundle":{"values":[{"name":"Open"},{"name":"Done"}]}})");
  // 200 link types fill the pages at skips 0 and 100 exactly, so only the empty page at skip 200
  // ends the paging.
  const std::string link_types_listing =
      "/api/issueLinkTypes?fields=name,localizedName,sourceToTarget,targetToSource,directed";
  // 250 attachments arrive as 100, 100 and 50; the outcome keeps id and size and fills name, url
  // and mimeType with "", created with 0 and author with empty strings.
  const std::string attachments_listing =
      issue_a1 + "/attachments?fields=id,name,url,size,mimeType,created,author(login,fullName)";
  // In the failing case, the route for skip 100 overrides the fake's 150 elements with a 404, and
  // the whole call fails, naming that page's target.
  const std::string work_items_listing =
      issue_a1 +
      "/timeTracking/workItems?fields=id,date,duration(minutes,presentation),author(login,"
      "fullName),text";
  // The search itself is one unpaged GET with an empty query; only the sprints of the issue it
  // finds are paged.
  const std::string search_target =
      "/api/issues?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,"
      "name)),assignee(fullName,login)&query=";
  // The searched issue's sprints ask only for id and name; 150 of them take two pages, 100 then
  // 50, and the outcome fills isCurrent, start, finish and archived.
  const std::string search_sprints = issue_a1 + "/sprints?fields=id,name";
  // Paging stops on the first page with fewer than 100 elements: 101 projects take skips 0 and
  // 100, and 250 take three pages. get_project and find_board still fetch all three pages of 250,
  // although the element at index 42 is on the first one.
  run_cases({
      {.name = "101 projects in two pages",
       .routes = {},
       .call = calling([](const TrackerClient& c) { return tallis::list_projects(c); }),
       .requests = page_requests(projects_listing, 2),
       .outcome = array(101, written_project),
       .collections = {{projects_listing, elements(101, sent_project)}}},
      {.name = "the 43rd of 250 projects is found",
       .routes = {},
       .call = calling([](const TrackerClient& c) { return tallis::get_project(c, "P42"); }),
       .requests = page_requests(projects_listing, 3),
       .outcome = numbered(written_project, 42),
       .collections = {{projects_listing, elements(250, sent_project)}}},
      {.name = "the 43rd of 250 boards is found",
       .routes = {},
       .call = calling([](const TrackerClient& c) { return tallis::find_board(c, "B42"); }),
       .requests = page_requests(boards_listing, 3),
       .outcome = R"({"id":"1-42","name":"B42"})",
       .collections = {{boards_listing, elements(250, R"({"id":"1-#","name":"B#"})")}}},
      {.name = "the State field as the 43rd custom field",
       .routes = {},
       .call = calling([](const TrackerClient& c) { return tallis::list_project_states(c, "P0"); }),
       .requests = joined(page_requests(projects_listing, 1), page_requests(states_listing, 1)),
       .outcome = R"([{"name":"Open","description":"","isResolved":false},)"
                  R"({"name":"Done","description":"","isResolved":false}])",
       .collections = {{projects_listing, elements(1, sent_project)},
                       {states_listing, custom_fields}}},
      {.name = "200 link types: an exact multiple of 100 takes one more, empty page",
       .routes = {},
       .call = calling([](const TrackerClient& c) { return tallis::list_link_types(c); }),
       .requests = page_requests(link_types_listing, 3),
       .outcome = array(200, R"({"name":"L#","directed":false})"),
       .collections = {{link_types_listing, elements(200, R"({"name":"L#"})")}}},
      {.name = "250 attachments in three pages",
       .routes = {},
       .call = calling([](const TrackerClient& c) { return tallis::list_attachments(c, "A-1"); }),
       .requests = page_requests(attachments_listing, 3),
       .outcome = array(250, R"({"id":"f-#","name":"","url":"","size":#,"mimeType":"",)"
                             R"("created":0,"author":{"login":"","fullName":""}})"),
       .collections = {{attachments_listing, elements(250, R"({"id":"f-#","size":#})")}}},
      {.name = "a failing second page fails the call with that page's URL",
       .routes = {{"GET", page_target(work_items_listing, 100), {{404, "gone"}}}},
       .call = calling([](const TrackerClient& c) { return tallis::list_work_items(c, "A-1"); }),
       .requests = page_requests(work_items_listing, 2),
       .outcome = "error: HTTP 404 from {base}" + page_target(work_items_listing, 100) + ": gone",
       .collections = {{work_items_listing, elements(150, R"({"id":"w-#"})")}}},
      {.name = "150 sprints of an issue found by a search",
       .routes = {{"GET", search_target, {{200, R"([{"idReadable":"A-1"}])"}}}},
       .call = calling([](const TrackerClient& c) {
         // An empty query and two std::nullopt arguments; the expected target ends in "&query="
         // with nothing after it.
         return tallis::search_issues(c, "", std::nullopt, std::nullopt);
       }),
       .requests = joined({"GET " + search_target}, page_requests(search_sprints, 2)),
       .outcome = R"([{"idReadable":"A-1","summary":"","description":"","customFields":[],)"
                  R"("sprints":)" +
                  array(150, R"({"id":"s-#","name":"S#","isCurrent":false,"start":null,)"
                             R"("finish":null,"archived":false})") +
                  "}]",
       .collections = {{search_sprints, elements(150, R"({"id":"s-#","name":"S#"})")}}},
  });
}

// The detail call fetches the issue, then pages comments, work items, sprints and links in that
// order. 101 comments take two pages and 43 work items take one. 100 sprints take two, because a
// full first page needs an empty second. 120 links stop at the 403 on skip 100.
TEST(CollectionPages, AnIssuesListsArriveWholeAndAFailedPageStaysAWarning) {
  // The failed links come back as an empty list plus a warning that starts with "links: " and
  // carries the HTTP error, while the issue and the other three lists still succeed.
  run_cases({
      {.name = "101 comments, 43 work items, 100 sprints, links failing on the second page",
       .routes = {{"GET", issue_target, {{200, R"({"idReadable":"A-1"})"}}},
                  {"GET", page_target(links, 100), {{403, "no"}}}},
       .call = calling([](const TrackerClient& c) { return tallis::get_issue_detail(c, "A-1"); }),
       .requests = joined(joined(joined({"GET " + issue_target}, page_requests(comments, 2)),
                                 joined(page_requests(work_items, 1), page_requests(sprints, 2))),
                          page_requests(links, 2)),
       .outcome = R"({"issue":{"idReadable":"A-1","summary":"","description":"",)"
                  R"("customFields":[]},"comments":)" +
                  array(101, R"({"id":"c-#","created":#,"updated":null,"text":"",)"
                             R"("author":{"login":"","fullName":""}})") +
                  R"(,"workItems":)" +
                  array(43, R"({"date":#,"duration":{"minutes":0,"presentation":""},)"
                            R"("author":{"login":"","fullName":""},"text":""})") +
                  R"(,"sprints":)" +
                  array(100, R"({"id":"s-#","name":"S#","isCurrent":false,"start":null,)"
                             R"("finish":null,"archived":false})") +
                  R"(,"links":[],"warnings":["links: HTTP 403 from {base})" +
                  page_target(links, 100) + R"(: no"]})",
       .collections = {{comments, elements(101, R"({"id":"c-#","created":#})")},
                       {work_items, elements(43, R"({"date":#})")},
                       {sprints, elements(100, R"({"id":"s-#","name":"S#"})")},
                       {links, elements(120, R"({"linkType":{"name":"L#"},"issues":[]})")}}},
  });
}

// A tracker, or a proxy in front of it, that ignores "$skip" answers every page with the first
// one; one that ignores "$top" answers the rest of the collection to every page. The fake answers
// a collection that ignores "$skip" only so many times, so paging that never ends fails here in
// a bounded number of requests.
TEST(CollectionPages, PagingEndsWhenTheTrackerIgnoresSkipOrTop) {
  const std::string link_types_listing =
      "/api/issueLinkTypes?fields=name,localizedName,sourceToTarget,targetToSource,directed";
  // Issue activities; get_issue_activities takes a limit as its last argument, and the cases set
  // 150 against 300 activities.
  const std::string activities_listing =
      issue_a1 +
      "/activities?fields=id,timestamp,author(login,fullName),category(id),field(name,"
      "customField(name)),added(name,id,localizedName,shortName,text),removed(name,id,"
      "localizedName,shortName,text)";
  const std::string sent_link_type = R"({"name":"L#"})";
  const std::string written_link_type = R"({"name":"L#","directed":false})";
  const std::string sent_activity = R"({"id":"a#","$type":"Activity"})";
  // An activity as written: timestamp 0, empty author and category id, and null field, added and
  // removed, with $type dropped.
  const std::string written_activity =
      R"({"id":"a#","timestamp":0,"author":{"login":"","fullName":""},"category":{"id":""},)"
      R"("field":null,"added":null,"removed":null})";
  // The "long page" case overrides the first page with 100 distinct elements; the fake's 150 at
  // skip 100 then replace them instead of being appended.
  const auto link_types =
      calling([](const TrackerClient& c) { return tallis::list_link_types(c); });
  // Builds one call per limit, passing {} between the issue id and the limit.
  const auto activities = [](std::uint64_t limit) {
    return calling([limit](const TrackerClient& c) {
      // With a limit of 150 and $skip ignored, the call still fails at the repeated second page.
      // With both ignored, 300 arrive on one page and are cut to the first 150.
      return tallis::get_issue_activities(c, "A-1", {}, limit);
    });
  };
  // The error text a repeated page produces, naming the target of the page that repeated, such as
  // the skip-100 page of link types.
  const auto repeated = [](const std::string& target) {
    return "repeated page from {base}" + target + ": the tracker ignored $skip";
  };
  // With $skip ignored, the second page equals the first, and the call fails instead of looping.
  // With $top ignored, a first page of more than 100 is taken as the whole list, and no second
  // request is sent. Exactly 100 with both ignored is a full page that then repeats, so that case
  // fails too.
  run_cases({
      {.name = "$skip ignored: the second page repeats the first and fails the call",
       .routes = {},
       .call = link_types,
       .requests = page_requests(link_types_listing, 2),
       .outcome = "error: " + repeated(page_target(link_types_listing, 100)),
       .collections = {{link_types_listing, elements(150, sent_link_type), Paging::ignores_skip}}},
      {.name = "$top ignored: the first page is the whole list",
       .routes = {},
       .call = link_types,
       .requests = page_requests(link_types_listing, 1),
       .outcome = array(250, written_link_type),
       .collections = {{link_types_listing, elements(250, sent_link_type), Paging::ignores_top}}},
      {.name = "both ignored: the first page is the whole list",
       .routes = {},
       .call = link_types,
       .requests = page_requests(link_types_listing, 1),
       .outcome = array(250, written_link_type),
       .collections = {{link_types_listing, elements(250, sent_link_type), Paging::ignores_both}}},
      {.name = "both ignored, exactly 100: a full page, then the same page again",
       .routes = {},
       .call = link_types,
       .requests = page_requests(link_types_listing, 2),
       .outcome = "error: " + repeated(page_target(link_types_listing, 100)),
       .collections = {{link_types_listing, elements(100, sent_link_type), Paging::ignores_both}}},
      {.name = "a long page after a full one is the whole list, without the full one",
       .routes = {{"GET",
                   page_target(link_types_listing, 0),
                   {{200, array(100, R"({"name":"first page #"})")}}}},
       .call = link_types,
       .requests = page_requests(link_types_listing, 2),
       .outcome = array(150, written_link_type),
       .collections = {{link_types_listing, elements(150, sent_link_type), Paging::ignores_both}}},
      {.name = "history with a limit, $skip ignored",
       .routes = {},
       .call = activities(150),
       .requests = page_requests(activities_listing, 2),
       .outcome = "error: " + repeated(page_target(activities_listing, 100)),
       .collections = {{activities_listing, elements(300, sent_activity), Paging::ignores_skip}}},
      {.name = "history with a limit, both ignored: the whole list cut to the limit",
       .routes = {},
       .call = activities(150),
       .requests = page_requests(activities_listing, 1),
       .outcome = array(150, written_activity),
       .collections = {{activities_listing, elements(300, sent_activity), Paging::ignores_both}}},
  });
}

// The repeated comments page becomes a warning that starts with "comments: ", and comments stays
// empty. The three other lists are still requested, and each ends on its one empty page.
TEST(CollectionPages, AnIssuesCommentsFromATrackerIgnoringSkipAreAWarning) {
  run_cases({
      {.name = "150 comments, every page the first",
       .routes = {{"GET", issue_target, {{200, R"({"idReadable":"A-1"})"}}}},
       .call = calling([](const TrackerClient& c) { return tallis::get_issue_detail(c, "A-1"); }),
       .requests = joined(joined({"GET " + issue_target}, page_requests(comments, 2)),
                          joined(joined(page_requests(work_items, 1), page_requests(sprints, 1)),
                                 page_requests(links, 1))),
       .outcome = R"({"issue":{"idReadable":"A-1","summary":"","description":"",)"
                  R"("customFields":[]},"comments":[],"workItems":[],"sprints":[],"links":[],)"
                  R"("warnings":["comments: repeated page from {base})" +
                  page_target(comments, 100) + R"(: the tracker ignored $skip"]})",
       .collections = {{comments, elements(150, R"({"id":"c-#"})"), Paging::ignores_skip},
                       {work_items, {}},
                       {sprints, {}},
                       {links, {}}}},
  });
}

}  // namespace
