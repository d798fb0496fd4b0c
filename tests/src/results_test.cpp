// Result texts, acknowledgement objects and protocol errors.
#include "src/results.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tallis/errors.hpp"
#include "tallis/records.hpp"

namespace corvane {
namespace {

using platform::json::Value;

// to_pretty_json_text prints with two-space indentation. Empty containers come out as [] and {},
// and records print their members in the order id, name.
TEST(ToPrettyJsonText, PrintsValuesAndRecords) {
  struct Case {
    std::string_view label;
    platform::mcp::CallToolResult result;
    std::string_view expected;
  };
  // The last case shows escaping: the quote and newline in a"b<newline>c come out as \" and \n
  // inside the string.
  const Case cases[] = {
      {"empty array", to_pretty_json_text(Value{platform::json::Array{}}), "[]"},
      {"empty object", to_pretty_json_text(Value{platform::json::Object{}}), "{}"},
      {"no records", to_pretty_json_text(std::vector<tallis::AgileBoard>{}), "[]"},
      {"records",
       to_pretty_json_text(std::vector<tallis::AgileBoard>{{"1-1", "Main"}, {"1-2", "B"}}),
       "[\n  {\n    \"id\": \"1-1\",\n    \"name\": \"Main\"\n  },\n  {\n    \"id\": \"1-2\",\n"
       "    \"name\": \"B\"\n  }\n]"},
      {"one record", to_pretty_json_text(tallis::AgileBoard{"1-1", "a\"b\nc"}),
       "{\n  \"id\": \"1-1\",\n  \"name\": \"a\\\"b\\nc\"\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.result.text, c.expected);
  }
}

// Each acknowledgement prints "ok": true first and then its members in declaration order. String
// values keep their spaces and are only escaped. minutes prints in full across the whole u32
// range, from 0 to 4294967295.
TEST(Acknowledgements, KeepTheirMembersInOrderAndTheArgumentsUnchanged) {
  struct Case {
    platform::mcp::CallToolResult result;
    std::string_view expected;
  };
  const Case cases[] = {
      {to_pretty_json_text(DeleteIssueAck{.deleted_issue_id = "PROJ-1"}),
       "{\n  \"ok\": true,\n  \"deleted_issue_id\": \"PROJ-1\"\n}"},
      {to_pretty_json_text(
           ApplyCommandAck{.issue_id = " PROJ-1 ", .command = "State \"Fixed\"\nnow"}),
       "{\n  \"ok\": true,\n  \"issue_id\": \" PROJ-1 \",\n"
       "  \"command\": \"State \\\"Fixed\\\"\\nnow\"\n}"},
      {to_pretty_json_text(
           SetIssueSprintAck{.issue_id = "PROJ-1", .board = "Board ", .sprint = "Sprint 1"}),
       "{\n  \"ok\": true,\n  \"issue_id\": \"PROJ-1\",\n  \"board\": \"Board \",\n"
       "  \"sprint\": \"Sprint 1\"\n}"},
      {to_pretty_json_text(AddCommentAck{.issue_id = "PROJ-1"}),
       "{\n  \"ok\": true,\n  \"issue_id\": \"PROJ-1\"\n}"},
      {to_pretty_json_text(AddWorkItemAck{.issue_id = "PROJ-1", .minutes = 4294967295u}),
       "{\n  \"ok\": true,\n  \"issue_id\": \"PROJ-1\",\n  \"minutes\": 4294967295\n}"},
      {to_pretty_json_text(AddWorkItemAck{.issue_id = "PROJ-1", .minutes = 0}),
       "{\n  \"ok\": true,\n  \"issue_id\": \"PROJ-1\",\n  \"minutes\": 0\n}"},
      {to_pretty_json_text(DeleteWorkItemAck{.deleted_work_item_id = "8-12"}),
       "{\n  \"ok\": true,\n  \"deleted_work_item_id\": \"8-12\"\n}"},
      {to_pretty_json_text(DeleteArticleAck{.deleted_article_id = "PROJ-A-1"}),
       "{\n  \"ok\": true,\n  \"deleted_article_id\": \"PROJ-A-1\"\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.result.text, c.expected);
  }
}

// to_protocol_error turns any ClientError into code -32603 carrying the error's own text, with no
// data.
TEST(ToProtocolError, CarriesTheClientErrorTextWithCode32603) {
  struct Case {
    tallis::ClientError error;
    std::string_view message;
  };
  // board_not_found quotes the name and keeps its trailing space. An HTTP status error reads "HTTP
  // {status} from {url}: {body}", so an empty body leaves the text ending in ": ".
  const Case cases[] = {
      {tallis::ClientError::message("summary is required"), "summary is required"},
      {tallis::ClientError::board_not_found("Main "), "board 'Main ' not found"},
      {tallis::ClientError(
           tallis::RequestError::http_status_error("http://h/api/issues/A%2F1?fields=id", 404, "")),
       "HTTP 404 from http://h/api/issues/A%2F1?fields=id: "},
      {tallis::ClientError(tallis::RequestError::http_status_error("http://h/api/users/me", 401,
                                                                   R"({"error":"Unauthorized"})")),
       R"(HTTP 401 from http://h/api/users/me: {"error":"Unauthorized"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProtocolError error = to_protocol_error(c.error);
    EXPECT_EQ(error.code, -32603);
    EXPECT_EQ(error.message, c.message);
    EXPECT_FALSE(error.data.has_value());
  }
}

}  // namespace
}  // namespace corvane
