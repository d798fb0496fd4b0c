// tests/tallis/api_issues_test.cpp - the issue calls that read (search, detail, history, custom
// fields, attachments, link types) against the fake tracker.
#include "tallis/api_issues.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/install.hpp"
#include "tests/tallis/api_test_helpers.hpp"

namespace {

using tallis::TrackerClient;
using tallis_test::calling;
using tallis_test::Route;
using tallis_test::run_cases;

// Prefix of every search target. The query parameter comes last and is empty here, so cases append
// the encoded query and then "&$top=" or "&$skip=". With an empty query, "&$skip=3" follows
// "query=" directly.
const std::string search_target =
    "/api/issues?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,"
    "name)),assignee(fullName,login)&query=";

// First-page target for one issue's sprints. The id must already be percent-encoded, because it is
// pasted into the path unchanged.
std::string search_sprints_target(std::string_view id) {
  return tallis_test::page_target("/api/issues/" + std::string(id) + "/sprints?fields=id,name", 0);
}

// Captures query, top and skip by copy for the wrapped search_issues call.
tallis_test::Call search(std::string query, std::optional<std::uint32_t> top,
                         std::optional<std::uint32_t> skip) {
  return calling(
      [=](const TrackerClient& c) { return tallis::search_issues(c, query, top, skip); });
}

// One search request comes first, then one sprint fetch per found issue in answer order; an empty
// result means a single request. The query is percent-encoded as a whole, $top precedes $skip, and
// top 0 is still sent, unlike std::nullopt. Assignee is requested but not written. A null summary
// becomes "". An issue whose fetch returns no sprints gets no sprints member. A failed fetch keeps
// the sprints the search answer carried. A search answer that fails to decode stops the call
// before any sprint fetch.
TEST(SearchIssues, BuildsTheQueryAndFetchesEachIssuesSprints) {
  run_cases({
      {.name = "empty query, neither top nor skip, nothing found: one request",
       .routes = {{"GET", search_target, {{200, "[]"}}}},
       .call = search("", std::nullopt, std::nullopt),
       .requests = {"GET " + search_target},
       .outcome = "[]"},
      {.name = "query percent-encoded, top before skip, top 0 sent",
       .routes = {{"GET",
                   search_target + "project%3A%20A%20%23Unresolved%2B&$top=0&$skip=7",
                   {{200, "[]"}}}},
       .call = search("project: A #Unresolved+", 0, 7),
       .requests = {"GET " + search_target + "project%3A%20A%20%23Unresolved%2B&$top=0&$skip=7"},
       .outcome = "[]"},
      {.name = "skip alone",
       .routes = {{"GET", search_target + "&$skip=3", {{200, "[]"}}}},
       .call = search("", std::nullopt, 3),
       .requests = {"GET " + search_target + "&$skip=3"},
       .outcome = "[]"},
      {.name = "two issues get their sprints; assignee and description dropped",
       .routes = {{"GET",
                   search_target + "&$top=2",
                   {{200, R"([{"idReadable":"A-1","summary":"One","assignee":{"login":"ann"},)"
                          R"("customFields":[{"name":"State","value":{"name":"Open"}}]},)"
                          R"({"idReadable":"A 2/x","summary":null}])"}}},
                  {"GET",
                   search_sprints_target("A-1"),
                   {{200, R"([{"id":"s-1","name":"Sprint 1","isCurrent":true}])"}}},
                  {"GET", search_sprints_target("A%202%2Fx"), {{200, "[]"}}}},
       .call = search("", 2, std::nullopt),
       .requests = {"GET " + search_target + "&$top=2", "GET " + search_sprints_target("A-1"),
                    "GET " + search_sprints_target("A%202%2Fx")},
       .outcome = R"([{"idReadable":"A-1","summary":"One","description":"",)"
                  R"("customFields":[{"name":"State","value":{"name":"Open"}}],)"
                  R"("sprints":[{"id":"s-1","name":"Sprint 1","isCurrent":true,"start":null,)"
                  R"("finish":null,"archived":false}]},)"
                  R"({"idReadable":"A 2/x","summary":"","description":"","customFields":[]}])"},
      {.name = "a failed sprint fetch keeps the sprints the search answer carried",
       .routes = {{"GET",
                   search_target,
                   {{200, R"([{"idReadable":"A-1","sprints":[{"id":"s-0","name":"Old"}]}])"}}},
                  {"GET", search_sprints_target("A-1"), {{400, "bad"}}}},
       .call = search("", std::nullopt, std::nullopt),
       .requests = {"GET " + search_target, "GET " + search_sprints_target("A-1")},
       .outcome = R"([{"idReadable":"A-1","summary":"","description":"","customFields":[],)"
                  R"("sprints":[{"id":"s-0","name":"Old","isCurrent":false,"start":null,)"
                  R"("finish":null,"archived":false}]}])"},
      {.name = "the search failing fails the call",
       .routes = {{"GET", search_target, {{400, "bad query"}}}},
       .call = search("", std::nullopt, std::nullopt),
       .requests = {"GET " + search_target},
       .outcome = "error: HTTP 400 from {base}" + search_target + ": bad query"},
      {.name = "an answer that does not read fails the call before any sprint fetch",
       .routes = {{"GET", search_target, {{200, R"([{"idReadable":"A-1"},{"summary":"x"}])"}}}},
       .call = search("", std::nullopt, std::nullopt),
       .requests = {"GET " + search_target},
       .outcome = "error: decode response from {base}" + search_target +
                  ": missing field `idReadable` at line 1 column 37"},
  });
}

// The lines the installed log writes, until the test ends.
class CapturedLog {
 public:
  // Installs the process-wide log with the given filter, colour off, a sink that appends each line
  // to lines_, and a fixed clock. installed_ records whether installation succeeded.
  explicit CapturedLog(std::string_view filter) {
    using namespace std::chrono;
    // A fixed instant, down to microseconds, so the timestamp in the expected warning line below
    // is predictable. Changing it means changing that string.
    const platform::log::Timestamp time =
        sys_days{year{2026} / 3 / 7} + hours{9} + minutes{4} + seconds{5} + microseconds{123456};
    installed_ = platform::log::install(
                     platform::log::Config{.filter = *platform::log::Filter::parse(filter),
                                           .colour = false,
                                           .sink =
                                               [this](std::string_view line) {
                                                 // The mutex guards lines_ between sink calls and
                                                 // reads made through lines().
                                                 const std::lock_guard lock(mutex_);
                                                 lines_.emplace_back(line);
                                               },
                                           .clock = [time] { return std::optional(time); }})
                     .has_value();
  }
  // Uninstalls the log when the object dies. The sink captured this, so the log must not outlive
  // the object.
  ~CapturedLog() { platform::log::uninstall_for_testing(); }
  // Copying is deleted because the installed sink points at this particular object.
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Tests assert this before trusting lines(), since a failed install would leave the list empty.
  [[nodiscard]] bool installed() const { return installed_; }
  // Returns a copy taken under the lock, a snapshot that later sink calls cannot change.
  [[nodiscard]] std::vector<std::string> lines() {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  // False until install reports success.
  bool installed_ = false;
  std::mutex mutex_;
  // Each element is one line as handed to the sink, trailing newline included.
  std::vector<std::string> lines_;
};

// The second of three sprint fetches fails with 404. The search still fetches for the third issue,
// writes A-2 without a sprints member, and logs exactly one WARN line naming the issue and the
// error. The request list shows the fetches run one after another in answer order.
TEST(SearchIssues, AFailedSprintFetchIsLoggedAndTheSearchGoesOn) {
  // The fake tracker, scripted with one route per expected request.
  test_support::FakeTracker tracker;
  tallis_test::script(
      tracker,
      {{"GET",
        search_target,
        {{200, R"([{"idReadable":"A-1"},{"idReadable":"A-2"},{"idReadable":"A-3"}])"}}},
       {"GET", search_sprints_target("A-1"), {{200, R"([{"id":"s-1","name":"One"}])"}}},
       {"GET", search_sprints_target("A-2"), {{404, "gone"}}},
       {"GET", search_sprints_target("A-3"), {{200, R"([{"id":"s-3","name":"Three"}])"}}}});
  // Installed after scripting and before the call, at warn level for tallis::api, so the sprint
  // failure's warning is captured.
  CapturedLog log("tallis::api=warn");
  ASSERT_TRUE(log.installed());
  // The io_context drives the search task; run_task runs it to completion on this thread's
  // context.
  asio::io_context io;
  // A client bound to the fake tracker's base URL.
  const TrackerClient client(io.get_executor(), tracker.base_url(), "t0k");

  // outcome_text renders the result as written JSON, or as "error: " followed by the error text.
  const std::string outcome = tallis_test::outcome_text(
      test_support::run_task(io, tallis::search_issues(client, "", std::nullopt, std::nullopt)));

  EXPECT_EQ(outcome,
            R"([{"idReadable":"A-1","summary":"","description":"","customFields":[],)"
            R"("sprints":[{"id":"s-1","name":"One","isCurrent":false,"start":null,"finish":null,)"
            R"("archived":false}]},)"
            R"({"idReadable":"A-2","summary":"","description":"","customFields":[]},)"
            R"({"idReadable":"A-3","summary":"","description":"","customFields":[],)"
            R"("sprints":[{"id":"s-3","name":"Three","isCurrent":false,"start":null,)"
            R"("finish":null,"archived":false}]}])");
  EXPECT_EQ(tallis_test::request_lines(tracker),
            (std::vector<std::string>{"GET " + search_target, "GET " + search_sprints_target("A-1"),
                                      "GET " + search_sprints_target("A-2"),
                                      "GET " + search_sprints_target("A-3")}));
  // The log line carries the tracker's real base URL. The run_cases expectations write this as the
  // {base} marker, but here it is spliced in directly.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "2026-03-07T09:04:05.123456Z  WARN tallis::api: could not fetch sprints for "
                "issue; continuing issue=A-2 error=HTTP 404 from " +
                tracker.base_url() + search_sprints_target("A-2") + ": gone\n"});
}

// Issue fields for the detail fetch. Compared with search, they add description and the minutes
// member of values.
const std::string detail_fields =
    "?fields=idReadable,summary,description,customFields(name,value(login,fullName,presentation,"
    "name,minutes))";
// Suffixes of the four secondary detail fetches. Each is paged from skip 0 by page_target.
const std::string comments_part = "/comments?fields=id,created,updated,text,author(login,fullName)";
const std::string work_items_part =
    "/timeTracking/workItems?fields=date,duration(minutes,presentation),author(login,fullName),"
    "text";
const std::string sprints_part = "/sprints?fields=id,name,isCurrent,start,finish,archived";
const std::string links_part =
    "/links?fields=linkType(name,localizedName,sourceToTarget,targetToSource,directed),"
    "issues(idReadable,summary,resolved)";

// The five detail targets of one (already encoded) issue id, in the order they are fetched.
struct DetailTargets {
  // One target per fetch, declared in the order the detail call makes them.
  std::string issue, comments, work_items, sprints, links;
};
// Builds the five targets from an id that is already percent-encoded. The issue target is unpaged;
// the other four are first pages.
DetailTargets detail_targets(std::string_view encoded_id) {
  const std::string base = "/api/issues/" + std::string(encoded_id);
  // Captures base by reference, which is safe because the lambda is used only before this function
  // returns.
  auto first_page = [&base](std::string_view part) {
    return tallis_test::page_target(base + std::string(part), 0);
  };
  return {base + detail_fields, first_page(comments_part), first_page(work_items_part),
          first_page(sprints_part), first_page(links_part)};
}

// Routes answering the five fetches with these answers.
std::vector<Route> detail_routes(const DetailTargets& t, test_support::Answer issue,
                                 test_support::Answer comments, test_support::Answer work_items,
                                 test_support::Answer sprints, test_support::Answer links) {
  // One answer per route, moved in, in the same order as DetailTargets.
  return {{"GET", t.issue, {std::move(issue)}},
          {"GET", t.comments, {std::move(comments)}},
          {"GET", t.work_items, {std::move(work_items)}},
          {"GET", t.sprints, {std::move(sprints)}},
          {"GET", t.links, {std::move(links)}}};
}

// The expected requests when each of the five fetches happens exactly once, in fetch order.
std::vector<std::string> five_requests(const DetailTargets& t) {
  return {"GET " + t.issue, "GET " + t.comments, "GET " + t.work_items, "GET " + t.sprints,
          "GET " + t.links};
}

// Captures the id by value for get_issue_detail.
tallis_test::Call detail_of(std::string id) {
  return calling([id](const TrackerClient& c) { return tallis::get_issue_detail(c, id); });
}

// A minimal issue answer used by cases that test only the secondary fetches.
const std::string plain_issue = R"({"idReadable":"A-1","summary":"S","description":"D"})";
// Only the "issue" member, without braces, so expectations can wrap it with "{" and append the
// other members.
const std::string written_plain_issue =
    R"("issue":{"idReadable":"A-1","summary":"S","description":"D","customFields":[]})";

// The issue is fetched first, then comments, work items, sprints and links. Decoded entries gain
// defaults: updated null, fullName "", archived false, directed null read as false, and linked
// issues get description "" and customFields []. A value's $type is kept. "warnings" is always
// written, empty when nothing failed. An issue that answers 404 or fails to decode ends the call
// after its one request. An id of ".." is refused before any request.
TEST(IssueDetail, FetchesFiveTimesAndKeepsWhatReads) {
  const DetailTargets a1 = detail_targets("A-1");
  const DetailTargets odd = detail_targets("A%201%2F2");
  run_cases({
      {.name = "everything there",
       .routes = detail_routes(
           a1,
           {200, R"({"idReadable":"A-1","summary":"S","description":"D","customFields":)"
                 R"([{"name":"Priority","value":{"name":"High","$type":"EnumBundleElement"}}]})"},
           {200, R"([{"id":"c-1","created":1,"text":"hi","author":{"login":"u","fullName":"U"}}])"},
           {200, R"([{"date":5,"duration":{"minutes":30,"presentation":"30m"},)"
                 R"("author":{"login":"u"},"text":"w"}])"},
           {200, R"([{"id":"s-1","name":"S1","isCurrent":true,"start":10,"finish":20}])"},
           {200, R"([{"linkType":{"name":"Relates","directed":null},)"
                 R"("issues":[{"idReadable":"A-2","summary":"x","resolved":7}]}])"}),
       .call = detail_of("A-1"),
       .requests = five_requests(a1),
       .outcome = R"({"issue":{"idReadable":"A-1","summary":"S","description":"D","customFields":)"
                  R"([{"name":"Priority","value":{"name":"High","$type":"EnumBundleElement"}}]},)"
                  R"("comments":[{"id":"c-1","created":1,"updated":null,"text":"hi",)"
                  R"("author":{"login":"u","fullName":"U"}}],)"
                  R"("workItems":[{"date":5,"duration":{"minutes":30,"presentation":"30m"},)"
                  R"("author":{"login":"u","fullName":""},"text":"w"}],)"
                  R"("sprints":[{"id":"s-1","name":"S1","isCurrent":true,"start":10,"finish":20,)"
                  R"("archived":false}],)"
                  R"("links":[{"linkType":{"name":"Relates","directed":false},)"
                  R"("issues":[{"idReadable":"A-2","summary":"x","description":"","resolved":7,)"
                  R"("customFields":[]}]}],"warnings":[]})"},
      {.name = "nothing but the issue; id percent-encoded in all five paths",
       .routes = detail_routes(odd, {200, R"({"idReadable":"A 1/2"})"}, {200, "[]"}, {200, "[]"},
                               {200, "[]"}, {200, "[]"}),
       .call = detail_of("A 1/2"),
       .requests = five_requests(odd),
       .outcome = R"({"issue":{"idReadable":"A 1/2","summary":"","description":"",)"
                  R"("customFields":[]},"comments":[],"workItems":[],"sprints":[],"links":[],)"
                  R"("warnings":[]})"},
      {.name = "the issue missing: no further request",
       .routes = detail_routes(a1, {404, R"({"error":"Not Found"})"}, {200, "[]"}, {200, "[]"},
                               {200, "[]"}, {200, "[]"}),
       .call = detail_of("A-1"),
       .requests = {"GET " + a1.issue},
       .outcome = "error: HTTP 404 from {base}" + a1.issue + R"(: {"error":"Not Found"})"},
      {.name = "the issue not reading fails the call",
       .routes = detail_routes(a1, {200, "{}"}, {200, "[]"}, {200, "[]"}, {200, "[]"}, {200, "[]"}),
       .call = detail_of("A-1"),
       .requests = {"GET " + a1.issue},
       .outcome = "error: decode response from {base}" + a1.issue +
                  ": missing field `idReadable` at line 1 column 2"},
      {.name = "a dot-segment id is refused before any request",
       .routes = {},
       .call = detail_of(".."),
       .requests = {},
       .outcome = R"(error: issue_id must not be "." or "..")"},
  });
}

// Secondary failures become warnings, prefixed with the fetch's name and kept in fetch order,
// while the call still succeeds. A GET answering 500 is tried three times, but 403 and 404 are
// tried once. Work items decode as a whole, so one bad date empties the list. Links decode entry
// by entry: failing entries are skipped with a warning giving their zero-based index, and an entry
// without issues gets []. A duplicated key takes its later value. A links answer that is an object
// rather than a list fails whole.
TEST(IssueDetail, FailedSecondaryFetchesBecomeWarningsInOrder) {
  const DetailTargets a1 = detail_targets("A-1");
  run_cases({
      {.name = "comments answering 500 three times cost three attempts",
       .routes = {{"GET", a1.issue, {{200, plain_issue}}},
                  {"GET", a1.comments, {{500, "boom"}}},
                  {"GET", a1.work_items, {{200, "[]"}}},
                  {"GET", a1.sprints, {{200, "[]"}}},
                  {"GET", a1.links, {{200, "[]"}}}},
       .call = detail_of("A-1"),
       .requests = {"GET " + a1.issue, "GET " + a1.comments, "GET " + a1.comments,
                    "GET " + a1.comments, "GET " + a1.work_items, "GET " + a1.sprints,
                    "GET " + a1.links},
       .outcome = "{" + written_plain_issue +
                  R"(,"comments":[],"workItems":[],"sprints":[],"links":[],"warnings":[)"
                  R"("comments: HTTP 500 from {base})" +
                  a1.comments + R"(: boom"]})"},
      {.name = "every secondary fetch failing, then a skipped link entry",
       .routes = detail_routes(
           a1, {200, plain_issue}, {403, "no"}, {200, R"([{"date":null}])"}, {404, ""},
           {200, R"([{"linkType":{"name":"a"},"issues":[]},)"
                 R"({"linkType":{"name":"b"},"issues":[{"summary":"no id"}]},)"
                 R"({"linkType":{"name":"c","localizedName":""}},"not a link"])"}),
       .call = detail_of("A-1"),
       .requests = five_requests(a1),
       .outcome = "{" + written_plain_issue +
                  R"(,"comments":[],"workItems":[],"sprints":[],"links":[)"
                  R"({"linkType":{"name":"a","directed":false},"issues":[]},)"
                  R"({"linkType":{"name":"c","localizedName":"","directed":false},"issues":[]}],)"
                  R"("warnings":["comments: HTTP 403 from {base})" +
                  a1.comments + R"(: no","work items: decode response from {base})" +
                  a1.work_items +
                  R"(: invalid type: null, expected i64 at line 1 column 13",)"
                  R"("sprints: HTTP 404 from {base})" +
                  a1.sprints +
                  R"(: ","links: skipped entry 1: missing field `idReadable`",)"
                  R"("links: skipped entry 3: invalid type: string \"not a link\", )"
                  R"(expected struct IssueLink"]})"},
      {.name = "a link entry holding a key twice takes the later value",
       .routes = detail_routes(a1, {200, plain_issue}, {200, "[]"}, {200, "[]"}, {200, "[]"},
                               {200, R"([{"linkType":{"name":"a"},"linkType":{"name":"b"}}])"}),
       .call = detail_of("A-1"),
       .requests = five_requests(a1),
       .outcome = "{" + written_plain_issue +
                  R"(,"comments":[],"workItems":[],"sprints":[],"links":[)"
                  R"({"linkType":{"name":"b","directed":false},"issues":[]}],"warnings":[]})"},
      {.name = "links answered with an object",
       .routes = detail_routes(a1, {200, plain_issue}, {200, "[]"}, {200, "[]"}, {200, "[]"},
                               {200, R"({"links":[]})"}),
       .call = detail_of("A-1"),
       .requests = five_requests(a1),
       .outcome = "{" + written_plain_issue +
                  R"(,"comments":[],"workItems":[],"sprints":[],"links":[],"warnings":[)"
                  R"("links: decode response from {base})" +
                  a1.links + R"(: invalid type: map, expected a sequence at line 1 column 0"]})"},
  });
}

// Activity fields. added and removed request the same members, because either may hold any value
// kind.
const std::string activity_fields =
    "id,timestamp,author(login,fullName),category(id),field(name,customField(name)),"
    "added(name,id,localizedName,shortName,text),removed(name,id,localizedName,shortName,text)";

// The target for one activity page. The query part (e.g. "&categories=...") sits between the
// fields and the paging, with $top fixed at 100 and $skip as given, e.g. skip 100 for the second
// page.
std::string activities_target(std::string_view query, int skip) {
  return "/api/issues/A-1/activities?fields=" + activity_fields + std::string(query) +
         "&$top=100&$skip=" + std::to_string(skip);
}

// Activities a{first} to a{first + count - 1} as the tracker sends them, and as they are written.
std::string activity_page(int first, int count) {
  // For example, activity_page(2, 2) yields
  // [{"id":"a2","$type":"Activity"},{"id":"a3","$type":"Activity"}].
  std::string page = "[";
  for (int i = first; i < first + count; ++i) {
    // A comma goes only between elements, never before the first.
    if (i > first) page += ",";
    page += R"({"id":"a)" + std::to_string(i) + R"(","$type":"Activity"})";
  }
  return page + "]";
}
// The written form of a0 to a{count - 1}, with every absent member defaulted. Pages are contiguous
// from a0, so this matches the first count activities fetched.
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

// Asks for A-1's activities with no categories and the given limit.
tallis_test::Call activities(std::uint64_t limit) {
  return calling([limit](const TrackerClient& c) {
    return tallis::get_issue_activities(c, "A-1", {}, limit);
  });
}

// Pages are requested 100 at a time, with $skip growing by 100. Paging stops once the limit is
// reached, or when a page is empty, short, or longer than 100. A longer page is taken as the whole
// history and kept uncut, so the limit 240 case keeps 130. Otherwise the result is cut to the
// limit, e.g. 150 of 200 fetched. Limit 0 still makes one request.
TEST(IssueActivities, PagesOfAHundredCutToTheLimit) {
  const std::string p0 = activities_target("", 0);
  const std::string p1 = activities_target("", 100);
  const std::string p2 = activities_target("", 200);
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

// Categories are joined with commas and the joined string is encoded once, so "," becomes %2C. An
// empty category still adds its comma, and an empty list leaves the parameter out. A second page
// that fails to decode fails the whole call, unlike the warnings of the detail fetch. A refused id
// sends nothing.
TEST(IssueActivities, QueryPartsAndFailures) {
  // The limit is fixed at 10, below one page, so every case here makes at most one request.
  auto with = [](std::string id, std::vector<std::string> categories) {
    return calling([=](const TrackerClient& c) {
      return tallis::get_issue_activities(c, id, categories, 10);
    });
  };
  const std::string p1 = activities_target("", 100);
  run_cases({
      {.name = "categories joined, then encoded as a whole",
       .routes = {{"GET", activities_target("&categories=A%2CB", 0), {{200, "[]"}}}},
       .call = with("A-1", {"A", "B"}),
       .requests = {"GET " + activities_target("&categories=A%2CB", 0)},
       .outcome = "[]"},
      {.name = "a blank and an empty category",
       .routes = {{"GET", activities_target("&categories=in%20progress%2C", 0), {{200, "[]"}}}},
       .call = with("A-1", {"in progress", ""}),
       .requests = {"GET " + activities_target("&categories=in%20progress%2C", 0)},
       .outcome = "[]"},
      {.name = "id percent-encoded",
       .routes = {{"GET",
                   "/api/issues/A%201/activities?fields=" + activity_fields + "&$top=100&$skip=0",
                   {{200, "[]"}}}},
       .call = with("A 1", {}),
       .requests = {"GET /api/issues/A%201/activities?fields=" + activity_fields +
                    "&$top=100&$skip=0"},
       .outcome = "[]"},
      {.name = "a second page that does not read fails the whole call",
       .routes = {{"GET", activities_target("", 0), {{200, activity_page(0, 100)}}},
                  {"GET", p1, {{200, R"([{"id":"b","category":null}])"}}}},
       .call = calling(
           [](const TrackerClient& c) { return tallis::get_issue_activities(c, "A-1", {}, 500); }),
       .requests = {"GET " + activities_target("", 0), "GET " + p1},
       .outcome = "error: decode response from {base}" + p1 +
                  ": invalid type: null, expected struct ActivityCategory at line 1 column 26"},
      {.name = "a refused id sends nothing",
       .routes = {},
       .call = with("..", {}),
       .requests = {},
       .outcome = R"(error: issue_id must not be "." or "..")"},
  });
}

// A value's $type is kept inside added, but dropped from customField. A null fullName becomes "".
// Missing members take defaults: timestamp 0, category id "", and customField, added and removed
// null. added may be a plain string and is written back unchanged.
TEST(IssueActivities, KeepsWhatTheTrackerSent) {
  const std::string p0 = activities_target("", 0);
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

// Custom fields use their own target, with $type in the value fields. A missing value is written
// as null, 1.50 is rewritten as 1.5, and a missing customFields gives []. An unrouted target gets
// the fake's 404 "no answer" text and is tried once. An empty id is refused even though a matching
// route exists. For link types, a null name becomes "", a null directed becomes false, and absent
// members are omitted. A GET answering 500 is tried three times.
TEST(IssueFields, CustomFieldsAttachmentsAndLinkTypes) {
  // The id sits in the path, with "?fields=" following it directly.
  const std::string custom_fields_target =
      "/api/issues/A-1?fields=customFields(name,value($type,name,presentation,fullName,login,"
      "minutes,text))";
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
  // One call object reused by both link-type cases, since list_link_types takes no arguments.
  auto link_types = calling([](const TrackerClient& c) { return tallis::list_link_types(c); });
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
