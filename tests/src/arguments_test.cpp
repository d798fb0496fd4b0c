// Reading argument records from tools/call arguments, and the schemas their tables yield.
#include "src/arguments.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/json/schema.hpp"
#include "platform/json/writer.hpp"
#include "src/tools/agile.hpp"
#include "src/tools/articles.hpp"
#include "src/tools/comments.hpp"
#include "src/tools/issues.hpp"
#include "src/tools/projects.hpp"
#include "src/tools/users.hpp"
#include "src/tools/work_items.hpp"

namespace corvane {
namespace {

using platform::json::Value;

// The record's fields as `key=value` in declaration order: texts JSON-quoted, numbers in
// decimal, "absent" for an empty optional.
template <class R>
std::string render(const R& record) {
  // Builds text such as {issue_id="A-1", minutes=30, description="d"}; a record with no fields
  // renders as just "{}", as the NoArgs cases expect.
  std::string out = "{";
  // std::apply unpacks the tuple returned by json_fields for R into one pack of field descriptors,
  // each holding a key and a pointer to the member it reads.
  std::apply(
      [&](const auto&... field) {
        // Set until the first field is written, so the ", " separator goes only between fields and
        // never before the first one.
        bool first = true;
        auto one = [&](const auto& f) {
          if (!first) out += ", ";
          first = false;
          out += f.key;
          out += '=';
          // f.member is a pointer to a data member, so record.*f.member reaches that field of this
          // record; M is its plain type with const and reference stripped.
          const auto& member = record.*f.member;
          using M = std::remove_cvref_t<decltype(member)>;
          // The branches are chosen at compile time by the member's type, so each field renders
          // only through code that is valid for that type.
          if constexpr (std::is_same_v<M, std::string>) {
            // Quoting goes through the JSON writer, so a text with a quote or a newline shows
            // escaped, as in the case whose issue_id is " a\"b\n ".
            platform::json::append_quoted(out, member);
          } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
            if (member) {
              platform::json::append_quoted(out, *member);
            } else {
              // An empty optional text prints the bare, unquoted word absent, so it cannot be
              // mistaken for a text that reads "absent".
              out += "absent";
            }
          } else if constexpr (std::is_same_v<M, std::uint32_t>) {
            // Required counts such as minutes print in decimal; 4294967295, the largest uint32,
            // comes back unchanged.
            out += std::to_string(member);
          } else {
            // Every other member type lands here and must test as a bool and dereference to a
            // number, which fits an optional count such as top; an empty one prints absent.
            out += member ? std::to_string(*member) : "absent";
          }
        };
        (one(field), ...);
        (void)one;
      },
      json_fields(static_cast<const R*>(nullptr)));
  return out + "}";
}

// "ok {fields}" or "error: {message}" for `arguments` given as JSON text (nullopt: no member).
template <class R>
std::string read_as(std::optional<std::string_view> arguments) {
  // Stays empty when the case gives no arguments text, which models a call without an arguments
  // member; the cases show the reader treats this like null and like {}.
  std::optional<Value> value;
  if (arguments) {
    auto parsed = platform::json::parse(*arguments);
    // A parse failure here is a fault in the case table, not in the reader, so it gets a prefix
    // that no expected text carries.
    if (!parsed) return "bad test JSON: " + parsed.error().message;
    value = std::move(*parsed);
  }
  // The reader takes the optional value and yields either an R or a message; the launchers later
  // put "failed to deserialize parameters: " before that same message.
  auto record = read_argument_record<R>(std::move(value));
  // For example, get_issue with no arguments gives "error: missing field `issue_id`".
  if (!record) return "error: " + record.error();
  return "ok " + render(*record);
}

// One table covers the reader's rules: absent or null arguments, per-field type checks, exact key
// matching, last-wins duplicate keys, uint32 ranges, which misfit is reported first, and a
// non-object value.
TEST(ReadArgumentRecord, FollowsTheFieldTables) {
  using Reader = std::string (*)(std::optional<std::string_view>);
  // read holds one read_as instantiation, so a single array can mix record types; tool is only the
  // name shown in the trace.
  struct Case {
    std::string_view tool;
    Reader read;
    std::optional<std::string_view> arguments;
    std::string_view expected;
  };
  namespace issues = tools::issues;
  namespace work_items = tools::work_items;
  // Numbers written with a fraction or an exponent, or too large for a 64-bit integer, reach the
  // reader as floating point and are refused by type, so 1e3 shows as 1000.0 and -0 as -0.0; whole
  // integers outside 0..4294967295 are refused by value.
  const Case cases[] = {
      // Absent and null arguments read as the empty object.
      {"get_issue", read_as<issues::GetIssueArgs>, std::nullopt, "error: missing field `issue_id`"},
      {"get_issue", read_as<issues::GetIssueArgs>, "null", "error: missing field `issue_id`"},
      {"create_issue", read_as<issues::CreateIssueArgs>, std::nullopt,
       "error: missing field `project_short_name`"},
      {"search_issues", read_as<issues::SearchIssuesArgs>, std::nullopt,
       "ok {query=absent, top=absent, skip=absent}"},
      {"list_articles", read_as<tools::articles::ListArticlesArgs>, "null",
       "ok {project_short_name=absent, query=absent, top=absent}"},
      {"list_users", read_as<tools::users::ListUsersArgs>, "{}", "ok {query=absent, top=absent}"},
      {"list_link_types", read_as<issues::NoArgs>, std::nullopt, "ok {}"},
      {"list_projects", read_as<tools::projects::NoArgs>, R"({"anything":[1,{"a":null}]})",
       "ok {}"},
      // Text fields.
      {"get_issue", read_as<issues::GetIssueArgs>, R"({"issue_id":"PROJ-1"})",
       R"(ok {issue_id="PROJ-1"})"},
      {"get_issue", read_as<issues::GetIssueArgs>, R"({"issue_id":""})", R"(ok {issue_id=""})"},
      {"get_issue", read_as<issues::GetIssueArgs>, R"({"issue_id":" a\"b\n "})",
       R"(ok {issue_id=" a\"b\n "})"},
      {"get_issue", read_as<issues::GetIssueArgs>, R"({"issue_id":42})",
       "error: invalid type: integer `42`, expected a string"},
      {"get_issue", read_as<issues::GetIssueArgs>, R"({"issue_id":null})",
       "error: invalid type: null, expected a string"},
      {"get_issue", read_as<issues::GetIssueArgs>, R"({"issue_id":[1]})",
       "error: invalid type: sequence, expected a string"},
      {"get_issue", read_as<issues::GetIssueArgs>, R"({"issue_id":{}})",
       "error: invalid type: map, expected a string"},
      {"create_issue", read_as<issues::CreateIssueArgs>,
       R"({"summary":"S","project_short_name":"P","assignee":null,"issue_type":"Bug"})",
       R"(ok {project_short_name="P", summary="S", description=absent, issue_type="Bug", assignee=absent})"},
      {"create_issue", read_as<issues::CreateIssueArgs>,
       R"({"project_short_name":"P","summary":"S","assignee":false})",
       "error: invalid type: boolean `false`, expected a string"},
      // Keys match exactly; other keys are skipped unread.
      {"get_issue", read_as<issues::GetIssueArgs>, R"({"ISSUE_ID":"A-1"})",
       "error: missing field `issue_id`"},
      {"get_issue", read_as<issues::GetIssueArgs>, R"({"issueId":"A-1"})",
       "error: missing field `issue_id`"},
      {"get_issue", read_as<issues::GetIssueArgs>, R"({"issue_id ":"A-1"})",
       "error: missing field `issue_id`"},
      {"get_issue", read_as<issues::GetIssueArgs>,
       R"({"extra":[{"a":1}],"issue_id":"A-1","n":null,"m":5})", R"(ok {issue_id="A-1"})"},
      // A repeated key holds the value written last.
      {"get_issue", read_as<issues::GetIssueArgs>, R"({"issue_id":5,"issue_id":"A-1"})",
       R"(ok {issue_id="A-1"})"},
      // Unsigned 32-bit integers and their edges.
      {"add_work_item", read_as<work_items::AddWorkItemArgs>,
       R"({"issue_id":"A-1","minutes":4294967295,"description":"d"})",
       R"(ok {issue_id="A-1", minutes=4294967295, description="d"})"},
      {"add_work_item", read_as<work_items::AddWorkItemArgs>,
       R"({"issue_id":"A-1","minutes":0,"description":"d"})",
       R"(ok {issue_id="A-1", minutes=0, description="d"})"},
      {"add_work_item", read_as<work_items::AddWorkItemArgs>,
       R"({"issue_id":"A-1","minutes":4294967296,"description":"d"})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {"add_work_item", read_as<work_items::AddWorkItemArgs>,
       R"({"issue_id":"A-1","minutes":-1,"description":"d"})",
       "error: invalid value: integer `-1`, expected u32"},
      {"add_work_item", read_as<work_items::AddWorkItemArgs>,
       R"({"issue_id":"A-1","minutes":30.0,"description":"d"})",
       "error: invalid type: floating point `30.0`, expected u32"},
      {"add_work_item", read_as<work_items::AddWorkItemArgs>,
       R"({"issue_id":"A-1","minutes":1e3,"description":"d"})",
       "error: invalid type: floating point `1000.0`, expected u32"},
      {"add_work_item", read_as<work_items::AddWorkItemArgs>,
       R"({"issue_id":"A-1","minutes":-0,"description":"d"})",
       "error: invalid type: floating point `-0.0`, expected u32"},
      {"add_work_item", read_as<work_items::AddWorkItemArgs>,
       R"({"issue_id":"A-1","minutes":18446744073709551616,"description":"d"})",
       "error: invalid type: floating point `1.8446744073709552e+19`, expected u32"},
      {"add_work_item", read_as<work_items::AddWorkItemArgs>,
       R"({"issue_id":"A-1","minutes":true,"description":"d"})",
       "error: invalid type: boolean `true`, expected u32"},
      {"add_work_item", read_as<work_items::AddWorkItemArgs>,
       R"({"issue_id":"A-1","minutes":null,"description":"d"})",
       "error: invalid type: null, expected u32"},
      {"add_work_item", read_as<work_items::AddWorkItemArgs>,
       R"({"issue_id":"A-1","minutes":"3\"0","description":"d"})",
       R"(error: invalid type: string "3\"0", expected u32)"},
      {"search_issues", read_as<issues::SearchIssuesArgs>, R"({"top":null,"skip":0})",
       "ok {query=absent, top=absent, skip=0}"},
      {"search_issues", read_as<issues::SearchIssuesArgs>, R"({"top":0,"query":"#Unresolved"})",
       R"(ok {query="#Unresolved", top=0, skip=absent})"},
      {"list_users", read_as<tools::users::ListUsersArgs>, R"({"top":-5})",
       "error: invalid value: integer `-5`, expected u32"},
      {"list_users", read_as<tools::users::ListUsersArgs>, R"({"top":1.5})",
       "error: invalid type: floating point `1.5`, expected u32"},
      {"list_users", read_as<tools::users::ListUsersArgs>, R"({"top":"10"})",
       R"(error: invalid type: string "10", expected u32)"},
      // The first misfit in request order wins over later misfits and missing keys.
      {"add_work_item", read_as<work_items::AddWorkItemArgs>, R"({"minutes":"30"})",
       R"(error: invalid type: string "30", expected u32)"},
      {"add_work_item", read_as<work_items::AddWorkItemArgs>,
       R"({"description":5,"minutes":"x","issue_id":"A-1"})",
       "error: invalid type: integer `5`, expected a string"},
      // Missing required keys are reported in declaration order.
      {"set_issue_sprint", read_as<tools::agile::SetSprintArgs>, R"({"sprint_name":"S"})",
       "error: missing field `issue_id`"},
      {"set_issue_sprint", read_as<tools::agile::SetSprintArgs>,
       R"({"sprint_name":"S","issue_id":"A-1"})", "error: missing field `board_name`"},
      {"delete_work_item", read_as<work_items::DeleteWorkItemArgs>, R"({"issue_id":"A-1"})",
       "error: missing field `work_item_id`"},
      {"add_comment", read_as<tools::comments::AddCommentArgs>, R"({"text":"hi"})",
       "error: missing field `issue_id`"},
      {"update_article", read_as<tools::articles::UpdateArticleArgs>,
       R"({"content":"c","id":"A-A-1"})", R"(ok {id="A-A-1", summary=absent, content="c"})"},
      // Arguments that are no object at all (the framework never passes one).
      {"get_issue", read_as<issues::GetIssueArgs>, "[]",
       "error: invalid type: sequence, expected struct GetIssueArgs"},
  };
  // EXPECT_EQ lets a failing case report and the loop continue with the next one.
  for (const Case& c : cases) {
    // The trace names the tool and the raw arguments, with "(absent)" standing in for the nullopt
    // cases.
    SCOPED_TRACE(std::string(c.tool) + " " + std::string(c.arguments.value_or("(absent)")));
    EXPECT_EQ(c.read(c.arguments), c.expected);
  }
}

// The schemas list properties in member order and put only non-optional members under required.
// Optional members get a type array with null and a null default, and a record without members has
// neither properties nor required.
TEST(GenerateInputSchema, FollowsTheMemberOrder) {
  struct Case {
    std::string_view title;
    // The built schema is compared as writer output, not as a tree, so key order counts.
    Value schema;
    std::string_view expected;
  };
  using platform::json::record_schema;
  // The first expected text is pretty, to check to_pretty's layout as well; the others are
  // compact.
  const Case cases[] = {
      {"ActivitiesArgs", record_schema<tools::issues::ActivitiesArgs>(),
       R"({
  "type": "object",
  "properties": {
    "issue_id": {
      "type": "string",
      "description": "Issue ID, either the readable ID (e.g. `PROJ-123`) or the database ID."
    },
    "limit": {
      "type": [
        "integer",
        "null"
      ],
      "format": "uint32",
      "minimum": 0,
      "description": "Maximum number of activity entries to return.",
      "default": null
    }
  },
  "required": [
    "issue_id"
  ],
  "title": "ActivitiesArgs",
  "$schema": "https://json-schema.org/draft/2020-12/schema"
})"},
      {"AddWorkItemArgs", record_schema<tools::work_items::AddWorkItemArgs>(),
       R"({"type":"object","properties":{"issue_id":{"type":"string","description":"Issue ID, either the readable ID (e.g. `PROJ-123`) or the database ID."},"minutes":{"type":"integer","format":"uint32","minimum":0,"description":"Duration of the work in minutes (must be positive)."},"description":{"type":"string","description":"Description of the work performed (required by YouTrack)."}},"required":["issue_id","minutes","description"],"title":"AddWorkItemArgs","$schema":"https://json-schema.org/draft/2020-12/schema"})"},
      {"ListUsersArgs", record_schema<tools::users::ListUsersArgs>(),
       R"({"type":"object","properties":{"query":{"type":["string","null"],"description":"Query string to filter users (matches login, full name, or email).","default":null},"top":{"type":["integer","null"],"format":"uint32","minimum":0,"description":"Maximum number of users to return (default 100).","default":null}},"title":"ListUsersArgs","$schema":"https://json-schema.org/draft/2020-12/schema"})"},
      {"NoArgs", record_schema<tools::issues::NoArgs>(),
       R"({"type":"object","title":"NoArgs","$schema":"https://json-schema.org/draft/2020-12/schema"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A leading "{\n" marks a pretty expected text; any other case goes through the compact
    // writer, so one table checks both forms.
    const std::string text = c.expected.starts_with("{\n") ? platform::json::to_pretty(c.schema)
                                                           : platform::json::to_compact(c.schema);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace corvane
