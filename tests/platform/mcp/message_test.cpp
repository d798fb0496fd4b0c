/*
 * Checks the JSON-RPC message layer. Replies and typed results are encoded as single compact
 * lines, and the protocol version chosen in the handshake is the lower of two. A request line is
 * classified and its params read into the record of its method, and LineSplitter cuts a stream of
 * bytes into lines. Encoding cases compare exact bytes, so member order, omitted members and
 * escaping are all checked. typed_text follows a line through classify, take_params and
 * read_params and renders the outcome as text, so one table can show both accepted and rejected
 * params.
 */
#include "platform/mcp/message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/writer.hpp"

namespace platform::mcp {
namespace {

// A reply line holds jsonrpc, then id, then result or error, and ends in "\n". The id keeps its
// JSON type (7 and "7" differ), and RawJson is inserted verbatim. An ErrorData whose third member
// is empty writes no "data" member. parse_error_line carries no id. In strings, quotes, tabs and
// newlines are escaped, while '/' and UTF-8 bytes are kept.
TEST(Encode, WritesRepliesCompactWithMembersInOrder) {
  json::Value data = json::Object{{"k", json::Value("v")}};
  struct {
    std::string got, expected;
  } cases[] = {
      {result_reply(RequestId(std::int64_t{7}), EmptyResult{}).line,
       "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\n"},
      {result_reply(RequestId(std::string("7")), RawJson{R"({"a":1})"}).line,
       "{\"jsonrpc\":\"2.0\",\"id\":\"7\",\"result\":{\"a\":1}}\n"},
      {error_reply(RequestId(std::int64_t{-1}), ErrorData{-32602, "tool not found", {}}).line,
       "{\"jsonrpc\":\"2.0\",\"id\":-1,\"error\":{\"code\":-32602,\"message\":\"tool not "
       "found\"}}\n"},
      {error_reply(RequestId(std::string("x\n")), ErrorData{-32603, "a \"b\"\t/\xC3\xA9", data})
           .line,
       "{\"jsonrpc\":\"2.0\",\"id\":\"x\\n\",\"error\":{\"code\":-32603,\"message\":\"a "
       "\\\"b\\\"\\t/"
       "\xC3\xA9\",\"data\":{\"k\":\"v\"}}}\n"},
      {parse_error_line(),
       "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32700,\"message\":\"Parse error\"}}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(Encode, WritesTypedResults) {
  InitializeResult identity{"2025-11-25", ServerCapabilities{.tools = ToolsCapability{}},
                            Implementation{"corvane", "0.1.0", std::nullopt}, "a \"b\"\n"};
  InitializeResult bare{"1", ServerCapabilities{}, Implementation{"n", "v", std::nullopt},
                        std::nullopt};
  struct {
    std::string got, expected;
  } cases[] = {
      {compact_json(identity),
       R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"corvane","version":"0.1.0"},"instructions":"a \"b\"\n"})"},
      {result_reply(RequestId(std::int64_t{0}), identity).line,
       R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"corvane","version":"0.1.0"},"instructions":"a \"b\"\n"}})"
       "\n"},
      {compact_json(bare),
       R"({"protocolVersion":"1","capabilities":{},"serverInfo":{"name":"n","version":"v"}})"},
      {compact_json(CallToolResult{""}),
       R"({"content":[{"type":"text","text":""}],"isError":false})"},
      {compact_json(CallToolResult{"[]"}),
       R"({"content":[{"type":"text","text":"[]"}],"isError":false})"},
      {compact_json(CallToolResult{"a\\b\t\x01/\xC3\xBC"}),
       R"({"content":[{"type":"text","text":"a\\b\t\u0001/ü"}],"isError":false})"},
      {result_reply(RequestId(std::string("x")), CallToolResult{"{\n  \"ok\": true\n}"}).line,
       R"({"jsonrpc":"2.0","id":"x","result":{"content":[{"type":"text","text":"{\n  \"ok\": true\n}"}],"isError":false}})"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.got, c.expected);
  }
}

// The smaller string wins in plain byte order: a prefix sorts first, so "b" beats "ba" whichever
// side it is on.
TEST(NegotiatedVersion, IsTheLowerBytewise) {
  // The handshake's table of versions is in the service tests; here the order itself.
  EXPECT_EQ(negotiated_version("b", "a"), "a");
  EXPECT_EQ(negotiated_version("b", "ba"), "b");
  EXPECT_EQ(negotiated_version("ba", "b"), "b");
  EXPECT_EQ(negotiated_version("\x7F", "\x80"), "\x7F");  // bytes compare unsigned
}

// "{method} {params}" of a request whose params fit the record of its method, with " custom"
// when they do not or the method has none here; "initialize {version} {params}" and "call
// {name}|{arguments}|{task}" with "-" for an absent member; or "no request".
std::string typed_text(std::string_view line) {
  // Anything that classify does not make a Request, whether a reply, a notification or an
  // unreadable line, collapses to "no request".
  Message m = classify(line);
  auto* request = std::get_if<Request>(&m);
  if (request == nullptr) return "no request";
  // take_params moves the params out of the message. A request without params gives null, which is
  // why a bare ping reads "ping null".
  const json::Value params = take_params(request->message);
  const std::string sent = json::to_compact(params);
  // Each branch tries the record of one method. A failed read_params falls out of its branch to
  // the "custom" line at the end, as does any method not listed here.
  if (request->method == method::initialize.name) {
    if (auto init = read_params<InitializeParams>(params)) {
      return "initialize " + init->protocol_version + " " + sent;
    }
  } else if (request->method == method::tools_call.name) {
    if (auto call = read_params<CallToolParams>(params)) {
      return "call " + call->name + "|" +
             (call->arguments ? json::to_compact(call->arguments->value) : "-") + "|" +
             (call->task ? json::to_compact(call->task->value) : "-");
    }
  } else if (request->method == method::tools_list.name) {
    if (read_params<PaginatedParams>(params)) return request->method + " " + sent;
  } else if (request->method == method::ping.name) {
    if (read_params<NoParams>(params)) return request->method + " " + sent;
  }
  return request->method + " " + sent + " custom";
}

// Null optional members count as absent, and extra members such as _meta are accepted. The name is
// kept with its spaces. A member of the wrong type, or a missing required one (name, clientInfo),
// makes the request custom. A request without params is null, which tools/call rejects.
TEST(ReadParams, ReadsTheRecordOfTheRequestsMethod) {
  const std::string head = R"({"jsonrpc":"2.0","id":1,"method":)";
  struct {
    std::string params;  // after "method"
    std::string typed;
  } cases[] = {
      {R"("tools/call","params":{"name":"a"}})", "call a|-|-"},
      {R"("tools/call","params":{"name":"a","arguments":null,"task":null}})", "call a|-|-"},
      {R"("tools/call","params":{"_meta":{},"name":" a ","arguments":{"x":[1]},"task":{"ttl":3}}})",
       R"(call  a |{"x":[1]}|{"ttl":3})"},
      {R"("tools/call","params":{"name":1}})", R"(tools/call {"name":1} custom)"},
      {R"("tools/call","params":{"arguments":{}}})", R"(tools/call {"arguments":{}} custom)"},
      {R"("tools/call","params":{"name":"a","arguments":"x"}})",
       R"(tools/call {"name":"a","arguments":"x"} custom)"},
      {R"("tools/call","params":{"name":"a","task":true}})",
       R"(tools/call {"name":"a","task":true} custom)"},
      {R"("tools/call"})", "tools/call null custom"},
      {R"("initialize","params":{"protocolVersion":"v","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})",
       R"(initialize v {"protocolVersion":"v","capabilities":{},"clientInfo":{"name":"c","version":"1"}})"},
      {R"("initialize","params":{"protocolVersion":"v","capabilities":{}}})",
       R"(initialize {"protocolVersion":"v","capabilities":{}} custom)"},
      {R"("tools/list","params":{"cursor":"c"}})", R"(tools/list {"cursor":"c"})"},
      {R"("ping"})", "ping null"},
      {R"("x/y","params":{"a":1}})", R"(x/y {"a":1} custom)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(typed_text(head + c.params), c.typed);
  }
}

// Whether `params` fit the record of `m`.
template <class Params>
bool fits(Method<Params> m, std::string_view params) {
  auto parsed = json::parse(params);
  EXPECT_TRUE(parsed.has_value()) << m.name << " " << params;
  return parsed && read_params<Params>(std::move(*parsed)).has_value();
}

// Every fits call runs while the array is built, so each one reports on its own; the loop only
// compares the collected results with the expected ones.
TEST(ReadParams, TakesEachKindOfValueAsTheMethodsShapeSays) {
  const std::string client = R"("clientInfo":{"name":"c","version":"1"})";
  const std::string argument = R"("argument":{"name":"a","value":"v"})";
  struct {
    std::string_view what;
    bool got, fits;
  } cases[] = {
      {"initialize with every capability",
       fits(method::initialize, R"({"protocolVersion":"v","capabilities":{"roots":)"
                                R"({"listChanged":true},"sampling":{}},)"
                                R"("clientInfo":{"name":"c","version":"1","title":"t"}})"),
       true},
      // Nested records come as objects only, and "_meta" is an object.
      {"client info as an array",
       fits(method::initialize,
            R"({"protocolVersion":"v","capabilities":{},"clientInfo":["c","1"]})"),
       false},
      {"roots as an array",
       fits(method::initialize,
            R"({"protocolVersion":"v","capabilities":{"roots":[]},)" + client + "}"),
       false},
      {"listChanged a number",
       fits(method::initialize,
            R"({"protocolVersion":"v","capabilities":{"roots":{"listChanged":1}},)" + client + "}"),
       false},
      {"_meta an array",
       fits(method::initialize,
            R"({"_meta":[],"protocolVersion":"v","capabilities":{},)" + client + "}"),
       false},
      // A reference names its text by its type; context arguments are texts.
      {"resource reference",
       fits(method::completion_complete, R"({"ref":{"type":"ref/resource","uri":"u","name":1},)" +
                                             argument + R"(,"context":{"arguments":{"b":"c"}}})"),
       true},
      {"prompt reference by uri",
       fits(method::completion_complete,
            R"({"ref":{"type":"ref/prompt","uri":"u"},)" + argument + "}"),
       false},
      {"context argument a number",
       fits(method::completion_complete, R"({"ref":{"type":"ref/prompt","name":"p"},)" + argument +
                                             R"(,"context":{"arguments":{"b":1}}})"),
       false},
      {"level emergency", fits(method::logging_set_level, R"({"level":"emergency"})"), true},
      {"level in capitals", fits(method::logging_set_level, R"({"level":"Debug"})"), false},
      // A task's ttl is any number.
      {"ttl a fraction", fits(method::tools_call, R"({"name":"x","task":{"ttl":1.5}})"), true},
      {"ttl a text", fits(method::tools_call, R"({"name":"x","task":{"ttl":"1"}})"), false},
      {"task an array", fits(method::tools_call, R"({"name":"x","task":[]})"), false},
      {"arguments and task null",
       fits(method::tools_call, R"({"name":"x","arguments":null,"task":null})"), true},
      {"prompt arguments empty", fits(method::prompts_get, R"({"name":"p","arguments":{}})"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.fits);
  }
}

// Pieces are fed one at a time and drained with next() after each; the "|" markers show which
// lines became ready after which piece. LF ends a line and one CR just before it is dropped, so
// "d\r\r\n" gives "d\r". Empty lines are skipped, a line can span pieces ("b" then "c"), and a BOM
// split across two pieces is removed from the start of the line. finish() returns the unterminated
// rest without its trailing CR.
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
  // The rest is handed out once; a second finish() has nothing left.
  EXPECT_EQ(lines.finish(), std::nullopt);
}

}  // namespace
}  // namespace platform::mcp
