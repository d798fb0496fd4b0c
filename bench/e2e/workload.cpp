// bench/e2e/workload.cpp - request targets and the tracker's answers, shaped like a real tracker's.
#include "bench/e2e/workload.hpp"

#include "bench/search_answer.hpp"

namespace bench_e2e {
namespace {

// The encoded form of `search_query` as the client's percent-encoding writes it; a mismatch shows
// up as requests the fake tracker does not know.
constexpr std::string_view search_query_encoded = "project%3A%20PROJ%20%23Unresolved";

// author(n) picks entry n % 5. One full name holds non-ASCII letters, written into the JSON as raw
// UTF-8 bytes.
constexpr std::string_view people[][2] = {{"jdoe", "John Doe"},
                                          {"asmith", "Anna Smith"},
                                          {"lgarcia", "Lucía García"},
                                          {"mchen", "Ming Chen"},
                                          {"okowalski", "Ola Kowalski"}};

// Example: n = 7 gives index 2. The result is a User object with the login and full name of that
// entry.
std::string author(std::size_t n) {
  const auto& person = people[n % 5];
  return R"({"$type":"User","login":")" + std::string(person[0]) + R"(","fullName":")" +
         std::string(person[1]) + R"("})";
}

// The summary, description and every field except Assignee are the same for each issue; only the
// id and author(n) vary. The raw strings carry JSON escapes such as \n and \" as literal backslash
// sequences, so a reader of the body must unescape them.
std::string detail_issue(std::string_view id, std::size_t n) {
  std::string out = R"({"$type":"Issue","idReadable":")" + std::string(id) + R"(","summary":)";
  out += R"("Search results ignore the \"archived\" filter when paging past the first page",)";
  out += R"("description":")";
  out += R"(## Steps to reproduce\n\n1. Open the agile board *Team PROJ* and switch to the )"
         R"(**Archived** swimlane.\n2. Search for `#Unresolved sort by: updated` and page past )"
         R"(the first 100 results.\n3. Observe that archived issues appear again from page two )"
         R"(on.\n\n## Expected\n\nArchived issues stay hidden on every page, as on the first )"
         R"(one.\n\n## Actual\n\nFrom the second page on the filter is dropped; the request log )"
         R"(shows `$skip=100` without the `archived` parameter:\n\n```\nGET /api/issues?)"
         R"(fields=idReadable,summary&query=%23Unresolved&$top=100&$skip=100\n```\n\n)"
         R"(Seen on 2026.3 (build 41877) in Firefox 133 and Chrome 131; not seen on 2026.2. )"
         R"(See also the discussion in the support ticket; the workaround is to narrow the )"
         R"(query by date so that one page holds everything.\n\n> Note: the board settings )"
         R"(export is attached.",)";
  // Each custom-field object ends with a comma except the last one, Subsystem, which is followed
  // by the "]}" that closes the array and the issue.
  out += R"("customFields":[)";
  out += R"({"$type":"SingleEnumIssueCustomField","name":"Priority","value":{"$type":)"
         R"("EnumBundleElement","name":"Major","presentation":null}},)";
  out += R"({"$type":"SingleEnumIssueCustomField","name":"Type","value":{"$type":)"
         R"("EnumBundleElement","name":"Bug","presentation":null}},)";
  out += R"({"$type":"StateIssueCustomField","name":"State","value":{"$type":)"
         R"("StateBundleElement","name":"In Progress","presentation":null}},)";
  // The assignee follows n, so consecutive issues cycle through the five people.
  out += R"({"$type":"SingleUserIssueCustomField","name":"Assignee","value":)" + author(n) + "},";
  out += R"({"$type":"SingleBuildIssueCustomField","name":"Fixed in build","value":null},)";
  out += R"({"$type":"MultiVersionIssueCustomField","name":"Affected versions","value":[)"
         R"({"$type":"VersionBundleElement","name":"2026.3"},)"
         R"({"$type":"VersionBundleElement","name":"2026.2"}]},)";
  out += R"({"$type":"MultiVersionIssueCustomField","name":"Fix versions","value":[)"
         R"({"$type":"VersionBundleElement","name":"2026.4"}]},)";
  out += R"({"$type":"PeriodIssueCustomField","name":"Estimation","value":{"$type":)"
         R"("PeriodValue","minutes":480,"presentation":"1d"}},)";
  out += R"({"$type":"PeriodIssueCustomField","name":"Spent time","value":{"$type":)"
         R"("PeriodValue","minutes":195,"presentation":"3h 15m"}},)";
  out += R"({"$type":"SimpleIssueCustomField","name":"Story points","value":5},)";
  out += R"({"$type":"DateIssueCustomField","name":"Due Date","value":1767225600000},)";
  out += R"({"$type":"MultiOwnedIssueCustomField","name":"Subsystem","value":[)"
         R"({"$type":"OwnedBundleElement","name":"Search","presentation":null},)"
         R"({"$type":"OwnedBundleElement","name":"Agile boards","presentation":null}]})";
  out += "]}";
  return out;
}

// There are five comments per issue. Ids are 4-(1000 + 5n + i), so issues get ranges that do not
// overlap: n = 0 gives 1000..1004, n = 1 gives 1005..1009. Creation times are an hour apart. Only
// comment 2 has an updated time, 120000 ms after its creation; the others have null. The author is
// author(n + i).
std::string comments(std::size_t n) {
  constexpr std::string_view texts[] = {
      R"(Reproduced on the staging instance with a fresh project: the second page brings back )"
      R"(all 37 archived issues.)",
      R"(The paging code builds the follow-up query from the board's saved search, which has )"
      R"(no archived flag. I think the fix belongs in `BoardQueryBuilder`, not in the search )"
      R"(endpoint.)",
      R"(Agreed. Could we also add a regression test that pages through at least three pages? )"
      R"(The current test stops after the first one.)",
      R"(Customer confirms the workaround (narrowing by `updated:` ranges) works for now, but )"
      R"(they have boards with 4000+ issues where that is impractical.)",
      R"(Fix is up for review; it keeps the flag in the continuation token. \"archived\" is now )"
      R"(part of the cache key as well.)",
  };
  std::string out = "[";
  for (std::size_t i = 0; i < 5; ++i) {
    if (i > 0) out += ',';
    out += R"({"$type":"IssueComment","id":"4-)" + std::to_string(1000 + 5 * n + i) +
           R"(","created":)" + std::to_string(1765800000000 + 3600000 * i) + R"(,"updated":)" +
           (i == 2 ? std::to_string(1765800000000 + 3600000 * i + 120000) : "null") +
           R"(,"text":")" + std::string(texts[i]) + R"(","author":)" + author(n + i) + "}";
  }
  return out + "]";
}

// There are four work items, dated a day (86400000 ms) apart, with author(n + 2i).
std::string work_items(std::size_t n) {
  constexpr std::string_view texts[] = {"Investigation of the paging code",
                                        "Reproduction on staging", "Fix and regression test",
                                        "Code review follow-up"};
  constexpr int minutes[] = {90, 45, 150, 30};
  std::string out = "[";
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) out += ',';
    const int m = minutes[i];
    // The presentation comes from the minutes: 90 gives "1h 30m" and 150 gives "2h 30m", while 45
    // and 30 are replaced below with "45m" and "30m" instead of "0h 45m".
    std::string presentation = std::to_string(m / 60) + "h";
    if (m % 60 != 0) presentation += " " + std::to_string(m % 60) + "m";
    if (m < 60) presentation = std::to_string(m) + "m";
    out += R"({"$type":"IssueWorkItem","date":)" + std::to_string(1765756800000 + 86400000 * i) +
           R"(,"duration":{"$type":"DurationValue","minutes":)" + std::to_string(m) +
           R"(,"presentation":")" + presentation + R"("},"author":)" + author(n + 2 * i) +
           R"(,"text":")" + std::string(texts[i]) + R"("})";
  }
  return out + "]";
}

// Every issue gets the same two sprints. The second is current, and it starts when the first
// finishes.
std::string detail_sprints() {
  return R"([{"$type":"Sprint","id":"113-12","name":"Sprint 41","isCurrent":false,)"
         R"("start":1764547200000,"finish":1765756800000,"archived":false},)"
         R"({"$type":"Sprint","id":"113-13","name":"Sprint 42","isCurrent":true,)"
         R"("start":1765756800000,"finish":1766966400000,"archived":false}])";
}

// The id passes through issue_id, so numbers past issue_count wrap around. resolved is either a
// fixed timestamp or null.
std::string linked_issue(std::size_t n, bool resolved) {
  const std::string id = issue_id(n);
  return R"({"$type":"Issue","idReadable":")" + id +
         R"(","summary":"Paging of board )"
         R"(queries for )" +
         id + R"(","resolved":)" + (resolved ? std::string("1765411200000") : "null") + "}";
}

// There are seven link entries, one for each type and direction listed. Only entries 0, 2 and 5
// hold issues (two, one and one); the rest have empty arrays. The linked numbers are offsets from
// n that wrap: with n = 95, n + 7 = 102 gives PROJ-3.
std::string links(std::size_t n) {
  struct Type {
    std::string_view name, source_to_target, target_to_source;
    bool directed;
    std::string_view direction;
  };
  constexpr Type types[] = {
      {"Relates", "relates to", "relates to", false, "BOTH"},
      {"Depend", "is required for", "depends on", true, "OUTWARD"},
      {"Depend", "is required for", "depends on", true, "INWARD"},
      {"Duplicate", "is duplicated by", "duplicates", true, "OUTWARD"},
      {"Duplicate", "is duplicated by", "duplicates", true, "INWARD"},
      {"Subtask", "parent for", "subtask of", true, "OUTWARD"},
      {"Subtask", "parent for", "subtask of", true, "INWARD"},
  };
  std::string out = "[";
  for (std::size_t i = 0; i < std::size(types); ++i) {
    const Type& t = types[i];
    if (i > 0) out += ',';
    out += R"({"$type":"IssueLink","direction":")" + std::string(t.direction) +
           R"(","linkType":{"$type":"IssueLinkType","name":")" + std::string(t.name) +
           R"(","localizedName":null,"sourceToTarget":")" + std::string(t.source_to_target) +
           R"(","targetToSource":")" + std::string(t.target_to_source) + R"(","directed":)" +
           (t.directed ? "true" : "false") + R"(},"issues":[)";
    if (i == 0) out += linked_issue(n + 7, false) + "," + linked_issue(n + 11, true);
    if (i == 2) out += linked_issue(n + 3, false);
    if (i == 5) out += linked_issue(n + 20, false);
    out += "]}";
  }
  return out + "]";
}

// One issue in three (n % 3 == 2) has no sprint. The others alternate by parity: n = 0 gives
// 113-12 "Sprint 41", n = 1 gives 113-13 "Sprint 42", and n = 2 gives [].
std::string search_sprints(std::size_t n) {
  if (n % 3 == 2) return "[]";
  return R"([{"$type":"Sprint","id":"113-)" + std::to_string(12 + n % 2) + R"(","name":"Sprint )" +
         std::to_string(41 + n % 2) + R"("}])";
}

}  // namespace

// Example: n = 0 gives PROJ-1, n = 99 gives PROJ-100, and n = 100 gives PROJ-1 again.
std::string issue_id(std::size_t n) {
  return "PROJ-" + std::to_string(n % issue_count + 1);
}

// The id is inserted as given, without escaping. The order of these five targets must match the
// order of the bodies array in tracker_answers, which pairs them by position.
std::vector<std::string> detail_targets(std::string_view id) {
  const std::string base = "/api/issues/" + std::string(id);
  return {
      base +
          "?fields=idReadable,summary,description,customFields(name,value(login,fullName,"
          "presentation,name,minutes))",
      base + "/comments?fields=id,created,updated,text,author(login,fullName)&$top=100&$skip=0",
      base +
          "/timeTracking/workItems?fields=date,duration(minutes,presentation),author(login,"
          "fullName),text&$top=100&$skip=0",
      base + "/sprints?fields=id,name,isCurrent,start,finish,archived&$top=100&$skip=0",
      base +
          "/links?fields=linkType(name,localizedName,sourceToTarget,targetToSource,directed),"
          "issues(idReadable,summary,resolved)&$top=100&$skip=0",
  };
}

std::string search_target() {
  return "/api/issues?fields=idReadable,summary,customFields(name,value(login,fullName,"
         "presentation,name)),assignee(fullName,login)&query=" +
         std::string(search_query_encoded);
}

// The fields differ from the detail sprints target, so the two are separate table keys with
// separate bodies.
std::string search_sprints_target(std::string_view id) {
  return "/api/issues/" + std::string(id) + "/sprints?fields=id,name&$top=100&$skip=0";
}

// The table holds one search answer plus six entries per issue: 1 + 100 × 6 = 601 pairs. Ids
// issue_id(n) for n < issue_count are all different, so no target repeats.
std::vector<std::pair<std::string, std::string>> tracker_answers() {
  std::vector<std::pair<std::string, std::string>> answers;
  answers.emplace_back(search_target(), bench::search_answer(issue_count));
  for (std::size_t n = 0; n < issue_count; ++n) {
    const std::string id = issue_id(n);
    std::vector<std::string> targets = detail_targets(id);
    // The positions must line up with detail_targets: details, comments, work items, sprints,
    // links.
    std::string bodies[] = {detail_issue(id, n), comments(n), work_items(n), detail_sprints(),
                            links(n)};
    for (std::size_t i = 0; i < targets.size(); ++i) {
      answers.emplace_back(std::move(targets[i]), std::move(bodies[i]));
    }
    answers.emplace_back(search_sprints_target(id), search_sprints(n));
  }
  return answers;
}

}  // namespace bench_e2e
