// tests/tallis/api_agile_test.cpp - agile board and sprint calls, and putting issues on a sprint,
// against the fake tracker.
#include "tallis/api_agile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tallis/api_test_helpers.hpp"

namespace {

using tallis::TrackerClient;
using tallis_test::CallCase;
using tallis_test::calling;
using tallis_test::Route;
using tallis_test::run_cases;

// Target of the board listing (the first page, skip 0). Every case that resolves a board by name
// starts with this GET, so a case that expects no other request shows the call stopped right after
// the lookup.
const std::string boards_target = tallis_test::page_target("/api/agiles?fields=id,name", 0);
// Three boards, two of them named Scrum, and the first has an extra $type member. Lookups must
// take the first match, 108-1, and the written output must leave $type out.
const std::string three_boards =
    R"([{"id":"108-1","name":"Scrum","$type":"Agile"},{"id":"108-2","name":"Kanban"},)"
    R"({"id":"108-3","name":"Scrum"}])";

// Sprint listing target for one board at a given skip. The cases pass 0, 100 and 200 for the first
// three pages. The board id is pasted in as given, so the encoding case passes it already encoded,
// as 1%202%2B3 for the id "1 2+3".
std::string sprints_target(std::string_view board_id, int skip) {
  return tallis_test::page_target(
      "/api/agiles/" + std::string(board_id) + "/sprints?fields=id,name,isCurrent,start,finish",
      skip);
}

// Sprints `first` to `first + count - 1` as the tracker sends them, and as they are written.
std::string sprint_page(int first, int count) {
  // Builds a JSON array of count sprints numbered from first, with only id and name. For example,
  // sprint_page(100, 2) gives 1-100 and 1-101, so pages built with matching offsets join into one
  // run starting at 1-0.
  std::string page = "[";
  for (int i = first; i < first + count; ++i) {
    // A comma goes before every entry but the first, so the array stays valid JSON; count 0 gives
    // [].
    if (i > first) page += ",";
    page += R"({"id":"1-)" + std::to_string(i) + R"(","name":"S)" + std::to_string(i) + R"("})";
  }
  return page + "]";
}
// Expected written form of sprints 1-0 to 1-(count-1). Members the page left out are filled in:
// isCurrent false, start and finish null, archived false. Pages built by sprint_page from 0 in
// order must therefore match this list.
std::string written_sprints(int count) {
  std::string list = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ",";
    list += R"({"id":"1-)" + std::to_string(i) + R"(","name":"S)" + std::to_string(i) +
            R"(","isCurrent":false,"start":null,"finish":null,"archived":false})";
  }
  return list + "]";
}

// Route that answers the board listing with status 200 and the given body.
Route boards(std::string answer) {
  return {"GET", boards_target, {{200, std::move(answer)}}};
}

// Call that lists the sprints of a board chosen by name. Each case therefore needs the board
// listing route as well as the sprint pages.
tallis_test::Call sprints_of(std::string board_name) {
  return calling(
      [board_name](const TrackerClient& c) { return tallis::list_sprints(c, board_name); });
}

TEST(AgileCalls, ListAndFindBoards) {
  auto find = [](std::string name) {
    // find_board receives the name untouched. The cases show it matches exactly: "scrum" and
    // "Kanban " are not found, so there is no case folding or trimming.
    return calling([name](const TrackerClient& c) { return tallis::find_board(c, name); });
  };
  // A board without a name fails the whole listing with a decode error instead of being skipped.
  // Among two boards with the same name, the first in answer order is returned.
  run_cases({
      {.name = "all boards in order",
       .routes = {boards(three_boards)},
       .call = calling([](const TrackerClient& c) { return tallis::list_boards(c); }),
       .requests = {"GET " + boards_target},
       .outcome = R"([{"id":"108-1","name":"Scrum"},{"id":"108-2","name":"Kanban"},)"
                  R"({"id":"108-3","name":"Scrum"}])"},
      {.name = "no boards",
       .routes = {boards("[]")},
       .call = calling([](const TrackerClient& c) { return tallis::list_boards(c); }),
       .requests = {"GET " + boards_target},
       .outcome = "[]"},
      {.name = "board without name fails the list",
       .routes = {boards(R"([{"id":"108-1"}])")},
       .call = calling([](const TrackerClient& c) { return tallis::list_boards(c); }),
       .requests = {"GET " + boards_target},
       .outcome = "error: decode response from {base}" + boards_target +
                  ": missing field `name` at line 1 column 15"},
      {.name = "first of two boards with the name",
       .routes = {boards(three_boards)},
       .call = find("Scrum"),
       .requests = {"GET " + boards_target},
       .outcome = R"({"id":"108-1","name":"Scrum"})"},
      {.name = "case differs",
       .routes = {boards(three_boards)},
       .call = find("scrum"),
       .requests = {"GET " + boards_target},
       .outcome = "error: board 'scrum' not found"},
      {.name = "trailing blank",
       .routes = {boards(three_boards)},
       .call = find("Kanban "),
       .requests = {"GET " + boards_target},
       .outcome = "error: board 'Kanban ' not found"},
      {.name = "empty name on an empty list",
       .routes = {boards("[]")},
       .call = find(""),
       .requests = {"GET " + boards_target},
       .outcome = "error: board '' not found"},
  });
}

// Paging stops at the first page shorter than 100. 150 sprints take pages of 100 and 50, and 250
// take 100, 100 and 50. Exactly 100 still costs a second, empty request before the list is known
// to be complete.
TEST(AgileCalls, ListSprintsPagesUntilAShortPage) {
  // Skips for the first three pages, stepping by the page size of 100.
  const std::string first = sprints_target("108-1", 0);
  const std::string second = sprints_target("108-1", 100);
  const std::string third = sprints_target("108-1", 200);
  // In the last case the first page holds 101 sprints. A page longer than 100 is taken as the
  // whole list, so the second route is set up but never requested.
  run_cases({
      {.name = "no sprints: one request",
       .routes = {boards(three_boards), {"GET", first, {{200, "[]"}}}},
       .call = sprints_of("Scrum"),
       .requests = {"GET " + boards_target, "GET " + first},
       .outcome = "[]"},
      {.name = "one sprint, all members",
       .routes = {boards(three_boards),
                  {"GET",
                   first,
                   {{200, R"([{"id":"1-0","name":"S0","isCurrent":true,"start":1700000000000,)"
                          R"("finish":null,"$type":"Sprint"}])"}}}},
       .call = sprints_of("Scrum"),
       .requests = {"GET " + boards_target, "GET " + first},
       .outcome = R"([{"id":"1-0","name":"S0","isCurrent":true,"start":1700000000000,)"
                  R"("finish":null,"archived":false}])"},
      {.name = "exactly 100: a second, empty page",
       .routes = {boards(three_boards),
                  {"GET", first, {{200, sprint_page(0, 100)}}},
                  {"GET", second, {{200, "[]"}}}},
       .call = sprints_of("Scrum"),
       .requests = {"GET " + boards_target, "GET " + first, "GET " + second},
       .outcome = written_sprints(100)},
      {.name = "150 in two pages",
       .routes = {boards(three_boards),
                  {"GET", first, {{200, sprint_page(0, 100)}}},
                  {"GET", second, {{200, sprint_page(100, 50)}}}},
       .call = sprints_of("Scrum"),
       .requests = {"GET " + boards_target, "GET " + first, "GET " + second},
       .outcome = written_sprints(150)},
      {.name = "250 in three pages",
       .routes = {boards(three_boards),
                  {"GET", first, {{200, sprint_page(0, 100)}}},
                  {"GET", second, {{200, sprint_page(100, 100)}}},
                  {"GET", third, {{200, sprint_page(200, 50)}}}},
       .call = sprints_of("Scrum"),
       .requests = {"GET " + boards_target, "GET " + first, "GET " + second, "GET " + third},
       .outcome = written_sprints(250)},
      {.name = "a page over 100 ignored $top: it is the whole list",
       .routes = {boards(three_boards),
                  {"GET", first, {{200, sprint_page(0, 101)}}},
                  {"GET", second, {{200, "[]"}}}},
       .call = sprints_of("Scrum"),
       .requests = {"GET " + boards_target, "GET " + first},
       .outcome = written_sprints(101)},
  });
}

// An unknown or empty board name fails after the board listing, with no sprint request. A 401 on
// the listing is requested once. A 500 on a later page shows three identical GETs before the error
// comes back.
TEST(AgileCalls, ListSprintsFailures) {
  const std::string first = sprints_target("108-1", 0);
  // Second page target, used by the case where a later page fails.
  const std::string second = sprints_target("108-1", 100);
  // The dot-segment case shows the board id is checked after the lookup, since the listing GET is
  // still made. Percent-encoding turns the space into %20 and the plus into %2B.
  run_cases({
      {.name = "unknown board: no sprint request",
       .routes = {boards(three_boards)},
       .call = sprints_of("Scrum "),
       .requests = {"GET " + boards_target},
       .outcome = "error: board 'Scrum ' not found"},
      {.name = "empty board list",
       .routes = {boards("[]")},
       .call = sprints_of(""),
       .requests = {"GET " + boards_target},
       .outcome = "error: board '' not found"},
      {.name = "board listing fails",
       .routes = {{"GET", boards_target, {{401, "who?"}}}},
       .call = sprints_of("Scrum"),
       .requests = {"GET " + boards_target},
       .outcome = "error: HTTP 401 from {base}" + boards_target + ": who?"},
      {.name = "a failed later page fails the call",
       .routes = {boards(three_boards),
                  {"GET", first, {{200, sprint_page(0, 100)}}},
                  {"GET", second, {{500, "boom"}}}},
       .call = sprints_of("Scrum"),
       .requests = {"GET " + boards_target, "GET " + first, "GET " + second, "GET " + second,
                    "GET " + second},
       .outcome = "error: HTTP 500 from {base}" + second + ": boom"},
      {.name = "a page that does not read",
       .routes = {boards(three_boards), {"GET", first, {{200, R"([{"id":"1-0"}])"}}}},
       .call = sprints_of("Scrum"),
       .requests = {"GET " + boards_target, "GET " + first},
       .outcome = "error: decode response from {base}" + first +
                  ": missing field `name` at line 1 column 13"},
      {.name = "board id percent-encoded",
       .routes = {boards(R"([{"id":"1 2+3","name":"B"}])"),
                  {"GET", sprints_target("1%202%2B3", 0), {{200, "[]"}}}},
       .call = sprints_of("B"),
       .requests = {"GET " + boards_target, "GET " + sprints_target("1%202%2B3", 0)},
       .outcome = "[]"},
      {.name = "a dot-segment board id is refused",
       .routes = {boards(R"([{"id":".","name":"B"}])")},
       .call = sprints_of("B"),
       .requests = {"GET " + boards_target},
       .outcome = R"(error: board id must not be "." or "..")"},
  });
}

// Checks run in a fixed order: board, then sprint, then ids, and each failure comes before any
// request. Names made only of blanks count as missing.
TEST(SetIssueSprint, ChecksInOrderThenAppliesTheBoardCommand) {
  // The lambda copies the ids and both names into the call, so they stay valid when the case runs
  // later.
  auto assign = [](std::vector<std::string> ids, std::string board, std::string sprint) {
    return calling(
        [=](const TrackerClient& c) { return tallis::set_issue_sprint(c, ids, board, sprint); });
  };
  // Names that are not blank go into the braces untrimmed: " Team A" becomes "Board { Team A}". A
  // tracker refusal (400) is sent once and its body is passed back in the error.
  run_cases({
      {.name = "everything blank: the board is reported",
       .routes = {},
       .call = assign({}, " ", ""),
       .requests = {},
       .outcome = "error: board name is required"},
      {.name = "blank sprint, no ids",
       .routes = {},
       .call = assign({}, "Team", "\t"),
       .requests = {},
       .outcome = "error: sprint name is required"},
      {.name = "no ids",
       .routes = {},
       .call = assign({}, "Team", "Sprint 5"),
       .requests = {},
       .outcome = "error: at least one issue id is required"},
      {.name = "names untrimmed inside the braces",
       .routes = {{"POST", "/api/commands", {{200, "{}"}}}},
       .call = assign({"A-1", "A-2"}, " Team A", "Sprint 5 "),
       .requests = {R"(POST /api/commands {"query":"Board { Team A} {Sprint 5 }","issues":)"
                    R"([{"idReadable":"A-1"},{"idReadable":"A-2"}]})"},
       .outcome = "ok"},
      {.name = "the tracker refusing the command",
       .routes = {{"POST", "/api/commands", {{400, R"({"error":"no such sprint"})"}}}},
       .call = assign({"A-1"}, "Team A", "Sprint 5"),
       .requests = {R"(POST /api/commands {"query":"Board {Team A} {Sprint 5}","issues":)"
                    R"([{"idReadable":"A-1"}]})"},
       .outcome = R"(error: HTTP 400 from {base}/api/commands: {"error":"no such sprint"})"},
  });
}

}  // namespace
