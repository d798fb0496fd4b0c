// tests/tallis/api_history_test.cpp - activity history, custom field, attachment and link type
// calls against the fake tracker.
#include "tallis/api_history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tallis/api_test_helpers.hpp"

namespace {

using tallis::TrackerClient;
using tallis_test::calling;
using tallis_test::Route;
using tallis_test::run_cases;

// Field list sent with every activity request. Author, category, field and the added and removed
// values are asked for with their nested members.
const std::string activity_fields =
    "id,timestamp,author(login,fullName),category(id),field(name,customField(name)),"
    "added(name,id,localizedName,shortName,text),removed(name,id,localizedName,shortName,text)";

// Activity target for issue A-1: the field list, then an optional query part such as
// &categories=..., then a fixed $top=100 and the skip. For example, skip 100 asks for the second
// page.
std::string activities_target(std::string_view query, int skip) {
  return "/api/issues/A-1/activities?fields=" + activity_fields + std::string(query) +
         "&$top=100&$skip=" + std::to_string(skip);
}

// Activities a{first} to a{first + count - 1} as the tracker sends them, and as they are written.
std::string activity_page(int first, int count) {
  // Builds count activities a{first} onward with only id and $type. Pages built with matching
  // offsets join into one run starting at a0.
  std::string page = "[";
  for (int i = first; i < first + count; ++i) {
    if (i > first) page += ",";
    page += R"({"id":"a)" + std::to_string(i) + R"(","$type":"Activity"})";
  }
  return page + "]";
}
// Written form of activities a0 to a{count-1}. What the page left out is filled in: timestamp 0,
// an empty author and category, and null field, added and removed. The $type each page carried is
// dropped.
std::string written_activities(int count) {
  std::string list = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ",";
    list += R"({"id":"a)" + std::to_string(i) +
            R"(","timestamp":0,"author":{"login":"","fullName":""},"category":{"id":""},)"
            R"("field":null,"added":null,"removed":null})";
  }
  return list + "]";
}

// Call for A-1 with no categories and no start or end, keeping at most limit activities.
tallis_test::Call activities(std::uint64_t limit) {
  return calling([limit](const TrackerClient& c) {
    return tallis::get_issue_activities(c, "A-1", {}, std::nullopt, std::nullopt, limit);
  });
}

// Pages of 100 are fetched until the limit is reached or a page comes back short, and the result
// is cut to the limit. Limit 0 still makes one request and keeps nothing. Limit 150 reads two full
// pages and keeps 150 of the 200 received.
TEST(IssueActivities, PagesOfAHundredCutToTheLimit) {
  // Skips 0, 100 and 200 for the first three pages.
  const std::string p0 = activities_target("", 0);
  const std::string p1 = activities_target("", 100);
  const std::string p2 = activities_target("", 200);
  // With limit 500, paging ends on a page of 37 (237 kept) or on an empty page after a full one. A
  // first page of 130 is more than $top asked for, so it is taken as the whole history. No second
  // request is made even though the limit of 240 is not reached.
  run_cases({
      {.name = "limit 0: one request, nothing kept",
       .routes = {{"GET", p0, {{200, activity_page(0, 100)}}}},
       .call = activities(0),
       .requests = {"GET " + p0},
       .outcome = "[]"},
      {.name = "limit 100 and a full first page: one request",
       .routes = {{"GET", p0, {{200, activity_page(0, 100)}}}},
       .call = activities(100),
       .requests = {"GET " + p0},
       .outcome = written_activities(100)},
      {.name = "limit 150 of 300: two requests, 150 kept",
       .routes = {{"GET", p0, {{200, activity_page(0, 100)}}},
                  {"GET", p1, {{200, activity_page(100, 100)}}}},
       .call = activities(150),
       .requests = {"GET " + p0, "GET " + p1},
       .outcome = written_activities(150)},
      {.name = "limit 500, pages of 100, 100 and 37",
       .routes = {{"GET", p0, {{200, activity_page(0, 100)}}},
                  {"GET", p1, {{200, activity_page(100, 100)}}},
                  {"GET", p2, {{200, activity_page(200, 37)}}}},
       .call = activities(500),
       .requests = {"GET " + p0, "GET " + p1, "GET " + p2},
       .outcome = written_activities(237)},
      {.name = "limit 500, a full page then an empty one",
       .routes = {{"GET", p0, {{200, activity_page(0, 100)}}}, {"GET", p1, {{200, "[]"}}}},
       .call = activities(500),
       .requests = {"GET " + p0, "GET " + p1},
       .outcome = written_activities(100)},
      {.name = "a page over 100 ignored $top: it is the whole history",
       .routes = {{"GET", p0, {{200, activity_page(0, 130)}}},
                  {"GET", p1, {{200, activity_page(130, 120)}}}},
       .call = activities(240),
       .requests = {"GET " + p0},
       .outcome = written_activities(130)},
      {.name = "a short page ends the paging below the limit",
       .routes = {{"GET", p0, {{200, activity_page(0, 3)}}}},
       .call = activities(100),
       .requests = {"GET " + p0},
       .outcome = written_activities(3)},
  });
}

TEST(IssueActivities, QueryPartsAndFailures) {
  // The lambda copies the id, categories and time bounds into the call. It uses limit 10, so one
  // page is enough for every case here.
  auto with = [](std::string id, std::vector<std::string> categories,
                 std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
    return calling([=](const TrackerClient& c) {
      return tallis::get_issue_activities(c, id, categories, start, end, 10);
    });
  };
  const std::string p1 = activities_target("", 100);
  // Categories are joined with a comma and the joined text is then percent-encoded: A and B give
  // A%2CB, and an empty category leaves a trailing %2C. start comes before end, each sent only
  // when given, with negative values and the largest 64-bit value written in plain decimal.
  run_cases({
      {.name = "categories joined, then encoded as a whole",
       .routes = {{"GET", activities_target("&categories=A%2CB", 0), {{200, "[]"}}}},
       .call = with("A-1", {"A", "B"}, std::nullopt, std::nullopt),
       .requests = {"GET " + activities_target("&categories=A%2CB", 0)},
       .outcome = "[]"},
      {.name = "a blank and an empty category",
       .routes =
           {{"GET", activities_target("&categories=in%20progress%2C&start=-5", 0), {{200, "[]"}}}},
       .call = with("A-1", {"in progress", ""}, -5, std::nullopt),
       .requests = {"GET " + activities_target("&categories=in%20progress%2C&start=-5", 0)},
       .outcome = "[]"},
      {.name = "start before end",
       .routes = {{"GET", activities_target("&start=1&end=9223372036854775807", 0), {{200, "[]"}}}},
       .call = with("A-1", {}, 1, 9223372036854775807),
       .requests = {"GET " + activities_target("&start=1&end=9223372036854775807", 0)},
       .outcome = "[]"},
      {.name = "end alone, id percent-encoded",
       .routes = {{"GET",
                   "/api/issues/A%201/activities?fields=" + activity_fields +
                       "&end=-1&$top=100&$skip=0",
                   {{200, "[]"}}}},
       .call = with("A 1", {}, std::nullopt, -1),
       .requests = {"GET /api/issues/A%201/activities?fields=" + activity_fields +
                    "&end=-1&$top=100&$skip=0"},
       .outcome = "[]"},
      {.name = "a second page that does not read fails the whole call",
       .routes = {{"GET", activities_target("", 0), {{200, activity_page(0, 100)}}},
                  {"GET", p1, {{200, R"([{"id":"b","category":null}])"}}}},
       .call = calling([](const TrackerClient& c) {
         // Limit 500 forces the second request. A decode failure there fails the whole call, and
         // the 100 activities from the first page are not returned.
         return tallis::get_issue_activities(c, "A-1", {}, std::nullopt, std::nullopt, 500);
       }),
       .requests = {"GET " + activities_target("", 0), "GET " + p1},
       .outcome = "error: decode response from {base}" + p1 +
                  ": invalid type: null, expected struct ActivityCategory at line 1 column 26"},
      {.name = "a refused id sends nothing",
       .routes = {},
       .call = with("..", {}, std::nullopt, std::nullopt),
       .requests = {},
       .outcome = R"(error: issue_id must not be "." or "..")"},
  });
}

TEST(IssueActivities, KeepsWhatTheTrackerSent) {
  const std::string p0 = activities_target("", 0);
  // The value of added is kept as sent, whether an array whose entries keep their $type or a plain
  // string. An author's null fullName becomes empty, and customField loses its $type. A field
  // without customField is written with customField null.
  run_cases({
      {.name = "field, custom field and values",
       .routes = {{"GET",
                   p0,
                   {{200,
                     R"([{"id":"1","timestamp":17,"author":{"login":"u","fullName":null},)"
                     R"("category":{"id":"CustomFieldCategory"},"field":{"name":"State",)"
                     R"("customField":{"name":"State","$type":"X"}},)"
                     R"("added":[{"name":"Fixed","id":"9","$type":"StateBundleElement"}],)"
                     R"("removed":[]},{"id":"2","field":{"name":"summary"},"added":"new"}])"}}}},
       .call = activities(100),
       .requests = {"GET " + p0},
       .outcome = R"([{"id":"1","timestamp":17,"author":{"login":"u","fullName":""},)"
                  R"("category":{"id":"CustomFieldCategory"},"field":{"name":"State",)"
                  R"("customField":{"name":"State"}},)"
                  R"("added":[{"name":"Fixed","id":"9","$type":"StateBundleElement"}],)"
                  R"("removed":[]},{"id":"2","timestamp":0,"author":{"login":"","fullName":""},)"
                  R"("category":{"id":""},"field":{"name":"summary","customField":null},)"
                  R"("added":"new","removed":null}])"},
  });
}

TEST(IssueFields, CustomFieldsAttachmentsAndLinkTypes) {
  // Custom fields come from one GET of the issue itself, asking only for customFields with nested
  // value members.
  const std::string custom_fields_target =
      "/api/issues/A-1?fields=customFields(name,value($type,name,presentation,fullName,login,"
      "minutes,text))";
  // The attachment and link type listings each take a single request at skip 0 in these cases.
  const std::string attachments_target = tallis_test::page_target(
      "/api/issues/A-1/attachments?fields=id,name,url,size,mimeType,created,author(login,fullName)",
      0);
  const std::string link_types_target = tallis_test::page_target(
      "/api/issueLinkTypes?fields=name,localizedName,sourceToTarget,targetToSource,directed", 0);
  auto custom_fields = [](std::string id) {
    return calling([id](const TrackerClient& c) { return tallis::list_custom_fields(c, id); });
  };
  auto attachments = [](std::string id) {
    return calling([id](const TrackerClient& c) { return tallis::list_attachments(c, id); });
  };
  auto link_types = calling([](const TrackerClient& c) { return tallis::list_link_types(c); });
  // A custom field without a value is written with value null, and 1.50 comes out as 1.5. An
  // answer without customFields gives an empty list. A question mark in the id is encoded as %3F
  // so it does not start the query.
  run_cases({
      {.name = "custom fields with their values",
       .routes = {{"GET",
                   custom_fields_target,
                   {{200, R"({"idReadable":"A-1","customFields":[{"name":"Spent","value":)"
                          R"({"minutes":90,"presentation":"1h 30m"}},{"name":"Due"},)"
                          R"({"name":"Points","value":1.50}]})"}}}},
       .call = custom_fields("A-1"),
       .requests = {"GET " + custom_fields_target},
       .outcome = R"([{"name":"Spent","value":{"minutes":90,"presentation":"1h 30m"}},)"
                  R"({"name":"Due","value":null},{"name":"Points","value":1.5}])"},
      {.name = "an answer without customFields",
       .routes = {{"GET", custom_fields_target, {{200, R"({"$type":"Issue"})"}}}},
       .call = custom_fields("A-1"),
       .requests = {"GET " + custom_fields_target},
       .outcome = "[]"},
      {.name = "custom fields of an encoded id, 404",
       .routes = {},
       .call = custom_fields("A?1"),
       .requests = {"GET /api/issues/A%3F1?fields=customFields(name,value($type,name,"
                    "presentation,fullName,login,minutes,text))"},
       .outcome = "error: HTTP 404 from {base}/api/issues/A%3F1?fields=customFields(name,"
                  "value($type,name,presentation,fullName,login,minutes,text)): no answer for GET "
                  "/api/issues/A%3F1?fields=customFields(name,value($type,name,presentation,"
                  "fullName,login,minutes,text))"},
      {.name = "attachments",
       .routes = {{"GET",
                   attachments_target,
                   {{200, R"([{"id":"f-1","name":"log.txt","url":"/f/1","size":12,)"
                          R"("mimeType":"text/plain","created":3,"author":{"login":"u"}}])"}}}},
       .call = attachments("A-1"),
       .requests = {"GET " + attachments_target},
       .outcome = R"([{"id":"f-1","name":"log.txt","url":"/f/1","size":12,)"
                  R"("mimeType":"text/plain","created":3,"author":{"login":"u","fullName":""}}])"},
      {.name = "attachments answered with an object",
       .routes = {{"GET", attachments_target, {{200, "{}"}}}},
       .call = attachments("A-1"),
       .requests = {"GET " + attachments_target},
       .outcome = "error: decode response from {base}" + attachments_target +
                  ": invalid type: map, expected a sequence at line 1 column 0"},
      {.name = "an empty id is refused before any request",
       .routes = {{"GET", "/api/issues//attachments", {{200, "[]"}}}},
       .call = attachments(""),
       .requests = {},
       .outcome = "error: issue_id must not be empty"},
      {.name = "link types",
       .routes = {{"GET",
                   link_types_target,
                   {{200, R"([{"name":"Relates","directed":false,"sourceToTarget":"relates to"},)"
                          R"({"name":null,"localizedName":"","directed":null}])"}}}},
       .call = link_types,
       .requests = {"GET " + link_types_target},
       .outcome = R"([{"name":"Relates","sourceToTarget":"relates to","directed":false},)"
                  R"({"name":"","localizedName":"","directed":false}])"},
      {.name = "link types answered 500 three times",
       .routes = {{"GET", link_types_target, {{500, "down"}}}},
       .call = link_types,
       .requests = {"GET " + link_types_target, "GET " + link_types_target,
                    "GET " + link_types_target},
       .outcome = "error: HTTP 500 from {base}" + link_types_target + ": down"},
  });
}

}  // namespace
