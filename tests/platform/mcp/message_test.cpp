#include "platform/mcp/message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::mcp {
namespace {

TEST(Encode, WritesRepliesCompactWithMembersInOrder) {
  json::Value data = json::Object{{"k", json::Value("v")}};
  struct {
    std::string got, expected;
  } cases[] = {
      {encode_result(RequestId(std::int64_t{7}), "{}"),
       "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\n"},
      {encode_result(RequestId(std::string("7")), R"({"a":1})"),
       "{\"jsonrpc\":\"2.0\",\"id\":\"7\",\"result\":{\"a\":1}}\n"},
      {encode_error(RequestId(std::int64_t{-1}), ErrorData{-32602, "tool not found", {}}),
       "{\"jsonrpc\":\"2.0\",\"id\":-1,\"error\":{\"code\":-32602,\"message\":\"tool not "
       "found\"}}\n"},
      {encode_error(RequestId(std::string("x\n")), ErrorData{-32603, "a \"b\"\t/\xC3\xA9", data}),
       "{\"jsonrpc\":\"2.0\",\"id\":\"x\\n\",\"error\":{\"code\":-32603,\"message\":\"a "
       "\\\"b\\\"\\t/"
       "\xC3\xA9\",\"data\":{\"k\":\"v\"}}}\n"},
      {parse_error_reply(),
       "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32700,\"message\":\"Parse error\"}}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(NegotiateVersion, KeepsMemberOrderAndRejectsResultsWithoutAVersion) {
  struct {
    std::string result, client;
    std::string text;  // the rewritten result, or the failure's text
    bool ok;
  } cases[] = {
      {R"({"a":1,"protocolVersion":"2025-11-25","z":{}})", "2024-11-05",
       R"({"a":1,"protocolVersion":"2024-11-05","z":{}})", true},
      {R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{}}})", "2099-01-01",
       R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{}}})", true},
      {R"({"capabilities":{}})", "2024-11-05", R"({"capabilities":{}})", false},
      {R"({"protocolVersion":5})", "2024-11-05", R"({"protocolVersion":5})", false},
      {"not json", "2024-11-05", "not json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    const auto got = negotiate_version(c.result, c.client);
    ASSERT_EQ(got.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *got : got.error(), c.text);
  }
}

TEST(LineSplitter, HandsOutWholeLinesAndTheRestAtTheEnd) {
  LineSplitter lines;
  std::vector<std::string> got;
  for (std::string_view piece : {"a\r\n\nb", "c\n\r\n\xEF\xBB", "\xBF", "d\r\r\nlast\r"}) {
    lines.feed(piece);
    while (auto line = lines.next())
      got.push_back(*line);
    got.push_back("|");
  }
  if (auto rest = lines.finish()) got.push_back(*rest);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "|", "bc", "|", "|", "d\r", "|", "last"}));
  EXPECT_EQ(lines.finish(), std::nullopt);
}

}  // namespace
}  // namespace platform::mcp
