/*
 * Runs the MCP service from end to end over an in-memory transport. Each test pushes input lines,
 * lets serve() run the handshake and the request loop on a Runtime, and compares the bytes written
 * and, where a log is captured, the log lines. ProbeHandler echoes what it was handed, so a reply
 * shows how its line was framed, classified and typed; PlacementHandler records which worker ran
 * each call. Transport hooks run on each write or at the end of input, or hold a write until an
 * Event is set. Tests use them to feed more input, close input, fail writes or release slow calls
 * at a chosen point, which fixes the order of events.
 */
#include "platform/mcp/service.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/log/install.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/sync.hpp"
#include "tests/support/memory_transport.hpp"

namespace platform::mcp {
namespace {

using runtime::Event;
using runtime::Runtime;
using test_support::MemoryTransport;

// The compact JSON that probe_identity encodes to; init_reply and the repeated-initialize case are
// built from it, so the two must stay in step.
constexpr std::string_view identity =
    R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"probe","version":"0.0.1"}})";

InitializeResult probe_identity() {
  return InitializeResult{"2025-11-25", ServerCapabilities{.tools = ToolsCapability{}},
                          Implementation{"probe", "0.0.1", std::nullopt}, std::nullopt};
}

// "{name}|{arguments}|{task}" of a tool call, "-" for an absent member.
std::string call_text(const CallToolParams& call) {
  return call.name + "|" + (call.arguments ? json::to_compact(call.arguments->value) : "-") + "|" +
         (call.task ? json::to_compact(call.task->value) : "-");
}

// A method of the protocol as the probe knows it: whether params fit its record, and the name
// its echo gives it.
struct ProbedMethod {
  // The method's wire name, compared with the method the service passes to start.
  std::string_view name;
  // The name written into the echo reply, e.g. "tools_list" for tools/list, so replies are told
  // apart from the method names they echo.
  std::string_view label;
  // A plain function pointer: the captureless lambda made in probed converts to it, so one table
  // can hold methods whose params types differ.
  bool (*fits)(const json::Value& params);
};
template <class Params>
ProbedMethod probed(Method<Params> m, std::string_view label) {
  return {m.name, label,
          [](const json::Value& params) { return read_params<Params>(params).has_value(); }};
}
// start scans this table by name and stops at the first entry that matches, so the order of
// entries does not change any outcome.
const ProbedMethod probed_methods[] = {
    probed(method::ping, "ping"),
    probed(method::initialize, "initialize"),
    probed(method::completion_complete, "completion_complete"),
    probed(method::logging_set_level, "logging_set_level"),
    probed(method::prompts_get, "prompts_get"),
    probed(method::prompts_list, "prompts_list"),
    probed(method::resources_list, "resources_list"),
    probed(method::resources_templates_list, "resources_templates_list"),
    probed(method::resources_read, "resources_read"),
    probed(method::resources_subscribe, "resources_subscribe"),
    probed(method::resources_unsubscribe, "resources_unsubscribe"),
    probed(method::tools_call, "tools_call"),
    probed(method::tools_list, "tools_list"),
    probed(method::tasks_get, "tasks_get"),
    probed(method::tasks_list, "tasks_list"),
    probed(method::tasks_result, "tasks_result"),
    probed(method::tasks_cancel, "tasks_cancel"),
};

// Takes every method of the protocol whose params fit its record (the service answers the rest
// -32601): "initialize" with a fixed identity; "ping" with {} while the handshake is on, as
// every server must; every other request with {"method":<its method>,"params":<its params as
// sent>}; and every tool call with the text `call_text`, so the reply shows what the service made
// of the line. The tools "slow", "release" (of the slow ones), "poll_cancel" and "fail" behave
// as their names say.
class ProbeHandler final : public Handler {
 public:
  // "slow" calls wait on this and "release" calls or test hooks set it. It is mutable so the const
  // handler methods can use it.
  mutable Event release_slow;

  // Records that the handshake has reached the handler; start reads the flag to choose how ping is
  // answered.
  InitializeResult initialize(const InitializeParams&) const override {
    initialized_.store(true);
    return probe_identity();
  }

  // Returns nullopt for a method not in the table, or for params that do not fit its record.
  // Otherwise it returns a ready reply or, for tools/call, a coroutine whose reply comes later.
  std::optional<PendingReply> start(std::string_view method, json::Value params,
                                    RequestContext context) const override {
    for (const ProbedMethod& m : probed_methods) {
      if (m.name != method) continue;
      // Fit is checked before any branch, which is why the tools/call branch can dereference
      // read_params without a check.
      if (!m.fits(params)) return std::nullopt;
      if (method == method::tools_call.name) {
        return call_tool(*read_params<CallToolParams>(std::move(params)), std::move(context));
      }
      // An initialize that reaches start, i.e. one after the handshake, gets the same fixed
      // identity, whatever version it asks for.
      if (method == method::initialize.name) {
        return ready_reply(result_reply(context.id, probe_identity()));
      }
      // Before the handshake has run initialize, ping gets {}. After it, ping falls through to the
      // echo like any other method.
      if (method == method::ping.name && !initialized_.load()) {
        return ready_reply(result_reply(context.id, EmptyResult{}));
      }
      // The params are moved into the echo, so the reply shows them exactly as the service passed
      // them: null when the request had none.
      json::Value echo =
          json::Object{{"method", json::Value(m.label)}, {"params", std::move(params)}};
      return ready_reply(result_reply(context.id, echo));
    }
    return std::nullopt;
  }

 private:
  // Takes the call and context by value so they live in the coroutine frame while it is suspended.
  // "slow" resumes after release_slow is set and then answers like any other name.
  asio::awaitable<Reply> call_tool(CallToolParams call, RequestContext context) const {
    if (call.name == "slow") {
      co_await release_slow.wait();
    } else if (call.name == "release") {
      release_slow.set();
    } else if (call.name == "poll_cancel") {
      // Checks the cancel flag every millisecond, so the reply appears only after a
      // notifications/cancelled line has raised the flag for this request. The answer is then a
      // normal result reading "cancelled".
      asio::steady_timer timer(co_await asio::this_coro::executor);
      while (!context.cancelled->load()) {
        timer.expires_after(std::chrono::milliseconds(1));
        co_await timer.async_wait(asio::use_awaitable);
      }
      co_return result_reply(context.id, CallToolResult{"cancelled"});
    } else if (call.name == "fail") {
      // Answers with a JSON-RPC error instead of a result, for the cases that check how failures
      // are written and logged.
      co_return error_reply(context.id, ErrorData{-32603, "tool \"failed\"", {}});
    }
    // Any other name, and "slow" or "release" once they go on, answers with the call_text of what
    // arrived.
    co_return result_reply(context.id, CallToolResult{call_text(call)});
  }

  // Atomic because initialize and start run on service tasks, which may sit on different workers
  // of the Runtime.
  mutable std::atomic<bool> initialized_{false};
};

// A complete initialize request, clientInfo included. Most cases start their input with it so the
// handshake succeeds.
const std::string init_line =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
    "\n";
// What the service writes for init_line: the probe identity under id 0, as one line.
const std::string init_reply =
    R"({"jsonrpc":"2.0","id":0,"result":)" + std::string(identity) + "}\n";
// The reply to a line that cannot be read as a message: code -32700 and no id.
const std::string parse_error =
    R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"
    "\n";

// Returns the handshake's error text if serve fails, otherwise an empty string once the service
// has ended. The optional trace entry records when wait() returned relative to the entries the
// hooks add.
asio::awaitable<std::string> serve_until_end(std::vector<asio::any_io_executor> workers,
                                             std::shared_ptr<Handler> handler,
                                             std::shared_ptr<MemoryTransport> transport,
                                             ServeOptions options,
                                             std::shared_ptr<std::vector<std::string>> trace) {
  // serve completes only after the handshake, giving either a running service or the error that
  // ended the handshake.
  auto service = co_await serve(workers, handler, transport, options);
  if (!service) co_return to_text(service.error());
  co_await service->wait();
  if (trace) trace->push_back("service ended");
  co_return "";
}

// What serve_input reports: the handshake error text, empty on success, and the transport's
// writes, one entry per write.
struct Outcome {
  std::string handshake_error;
  std::vector<std::string> writes;
};

// Serves `input` (already closed unless `keep_open`) to the end and returns what was written.
Outcome serve_input(Runtime& runtime, std::shared_ptr<Handler> handler,
                    std::shared_ptr<MemoryTransport> transport, std::string input,
                    ServeOptions options = {},
                    std::shared_ptr<std::vector<std::string>> trace = nullptr) {
  // Input is pushed and then closed before serving begins. The service sees all of it followed by
  // end of input, unless hooks push more before the close takes effect for them.
  transport->push_input(std::move(input));
  transport->close_input();
  // run_main runs the coroutine on the runtime's workers and returns its result once it ends.
  std::string error = runtime.run_main(
      serve_until_end(runtime.executors(), handler, transport, options, std::move(trace)));
  return {error, transport->writes()};
}

// The messages in `writes`, one per line, whichever writes they came in.
std::vector<std::string> lines_of(const std::vector<std::string>& writes) {
  std::vector<std::string> lines;
  for (const std::string& bytes : writes) {
    // A write can hold several replies, and each piece keeps its '\n'. A tail without a newline
    // becomes its own entry, so "a\nb" gives "a\n" and "b".
    for (std::size_t start = 0; start < bytes.size();) {
      const std::size_t end = bytes.find('\n', start);
      const std::size_t stop = end == std::string::npos ? bytes.size() : end + 1;
      lines.push_back(bytes.substr(start, stop - start));
      start = stop;
    }
  }
  return lines;
}

std::string reply(std::string_view id, std::string_view result) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"result":)" + std::string(result) +
         "}\n";
}
// The reply to a tool call whose result is `text`.
std::string tool_reply(std::string_view id, std::string_view text) {
  std::string result = R"({"content":[{"type":"text","text":)";
  json::append_quoted(result, text);
  return reply(id, result + R"(}],"isError":false})");
}
// The message is inserted without JSON escaping, so callers pass only text that needs none, such
// as method names.
std::string error_reply(std::string_view id, int code, std::string_view message) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"error":{"code":)" +
         std::to_string(code) + R"(,"message":")" + std::string(message) + "\"}}\n";
}
// A request line: {"jsonrpc":"2.0","id":ID,"method":METHOD} with ,"params":PARAMS when given.
std::string request(std::string_view id, std::string_view method, std::string_view params = "") {
  std::string out =
      R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":")" + std::string(method) + "\"";
  // An empty params string leaves the member out entirely. That differs from passing "null", which
  // the service still sees as a params member.
  if (!params.empty()) out += R"(,"params":)" + std::string(params);
  return out + "}\n";
}

// An array nested `depth` levels deep, e.g. nested(2) is "[[]]". Combined with the request object
// and the "d" object, it probes the reader's depth limit.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// Each case gets a fresh transport and handler, with init_line in front of its input. The
// handshake goes through and only the lines after it are checked.
TEST(ServiceLines, FramesAndClassifiesEachLine) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string ping_echo = reply("1", R"({"method":"ping","params":null})");
  const std::string deep_params = R"({"d":)" + nested(125) + "}";  // 127 levels with the message
  // One level more, 128, is past the reader's limit, so the line gets a parse error.
  const std::string deeper_params = R"({"d":)" + nested(126) + "}";
  // Lines without "jsonrpc" get a parse error except under two rules the cases show. The first is
  // no id with a method that is not a known request or notification; tasks/get counts as not known
  // here. The second is an id with an unknown notifications/ method. An id that is neither an i64
  // nor a string turns a request into an unanswered notification.
  struct {
    std::string name, input;
    std::vector<std::string> out;  // after the initialize reply
  } cases[] = {
      // Framing.
      {"lf", ping + "\n", {ping_echo}},
      {"crlf", ping + "\r\n", {ping_echo}},
      {"cr cr lf keeps one cr as white space", ping + "\r\r\n", {ping_echo}},
      {"inner cr stays", "{\"jsonrpc\":\"2.0\",\r\"id\":1,\"method\":\"ping\"}\n", {ping_echo}},
      {"empty and cr-only lines", "\n\r\n\n\r\n", {}},
      {"spaces only", "   \n", {parse_error}},
      {"bom dropped", "\xEF\xBB\xBF" + ping + "\n", {ping_echo}},
      {"bom alone", "\xEF\xBB\xBF\n", {parse_error}},
      {"bom twice", "\xEF\xBB\xBF\xEF\xBB\xBF" + ping + "\n", {parse_error}},
      {"last line without lf", ping, {ping_echo}},
      {"last line with cr only", ping + "\r", {ping_echo}},
      // Lines that are no JSON or no message.
      {"not json", "hello\n", {parse_error}},
      {"binary", std::string("\x00\x01\xFF\xFE\n", 5), {parse_error}},
      {"invalid utf-8 in a string", request("1", "ping", "{\"x\":\"\xC3\"}"), {parse_error}},
      {"trailing garbage", ping + " x\n", {parse_error}},
      {"empty array", "[]\n", {parse_error}},
      {"batch", "[" + ping + "]\n", {parse_error}},
      {"scalar", "42\n", {parse_error}},
      {"nesting of 127 levels",
       request("1", "ping", deep_params),
       {reply("1", R"({"method":"ping","params":)" + deep_params + "}")}},
      {"nesting of 128 levels", request("1", "ping", deeper_params), {parse_error}},
      {"very deep", nested(100000) + "\n", {parse_error}},
      {"wrong jsonrpc",
       R"({"jsonrpc":"1.0","id":1,"method":"ping"})"
       "\n",
       {parse_error}},
      {"numeric jsonrpc",
       R"({"jsonrpc":2.0,"id":1,"method":"ping"})"
       "\n",
       {parse_error}},
      {"method that is no text",
       R"({"jsonrpc":"2.0","id":1,"method":5})"
       "\n",
       {parse_error}},
      {"neither method nor result",
       R"({"jsonrpc":"2.0","id":1})"
       "\n",
       {parse_error}},
      {"params a number", request("1", "ping", "5"), {parse_error}},
      {"params a string", request("1", "ping", R"("x")"), {parse_error}},
      {"params an array", request("1", "ping", "[]"), {parse_error}},
      // The two rules that skip a line without reply.
      {"no jsonrpc, id, known method",
       R"({"id":1,"method":"ping"})"
       "\n",
       {parse_error}},
      {"no jsonrpc, no id, unknown method",
       R"({"method":"foo"})"
       "\n",
       {}},
      {"no jsonrpc, no id, known request",
       R"({"method":"ping"})"
       "\n",
       {parse_error}},
      {"no jsonrpc, no id, transport-only request",
       R"({"method":"roots/list"})"
       "\n",
       {parse_error}},
      {"no jsonrpc, no id, task method",
       R"({"method":"tasks/get"})"
       "\n",
       {}},
      {"no jsonrpc, no id, known notification",
       R"({"method":"notifications/initialized"})"
       "\n",
       {parse_error}},
      {"no jsonrpc, id, unknown notification",
       R"({"id":1,"method":"notifications/foo"})"
       "\n",
       {}},
      {"no jsonrpc, id, known notification",
       R"({"id":1,"method":"notifications/cancelled"})"
       "\n",
       {parse_error}},
      {"unknown notification with params a number",
       R"({"jsonrpc":"2.0","method":"foo","params":5})"
       "\n",
       {}},
      // Notifications are never answered; requests always are.
      {"unknown notification",
       R"({"jsonrpc":"2.0","method":"foo/bar"})"
       "\n",
       {}},
      {"known notification",
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
       "\n",
       {}},
      {"unknown request", request("1", "foo/bar"), {error_reply("1", -32601, "foo/bar")}},
      {"request named like a notification",
       request("1", "notifications/foo"),
       {error_reply("1", -32601, "notifications/foo")}},
      {"params null", request("1", "ping", "null"), {ping_echo}},
      {"handler error",
       request("1", "tools/call", R"({"name":"fail"})"),
       {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"tool \"failed\""}})"
        "\n"}},
      // Params shapes: a request whose params do not fit its method is a custom request.
      {"tools/call name a number",
       request("1", "tools/call", R"({"name":5})"),
       {error_reply("1", -32601, "tools/call")}},
      {"tools/call arguments no object",
       request("1", "tools/call", R"({"name":"x","arguments":[]})"),
       {error_reply("1", -32601, "tools/call")}},
      {"tools/call without params",
       request("1", "tools/call"),
       {error_reply("1", -32601, "tools/call")}},
      {"tools/call arguments null",
       request("1", "tools/call", R"({"name":"x","arguments":null})"),
       {tool_reply("1", "x|-|-")}},
      {"tools/call with task",
       request("1", "tools/call", R"({"name":"x","task":{}})"),
       {tool_reply("1", "x|-|{}")}},
      {"tools/call with every member",
       request("1", "tools/call",
               R"({"_meta":{},"name":" x ","arguments":{"a":[1]},"task":{"ttl":3}})"),
       {tool_reply("1", R"( x |{"a":[1]}|{"ttl":3})")}},
      {"tools/call task no object",
       request("1", "tools/call", R"({"name":"x","task":1})"),
       {error_reply("1", -32601, "tools/call")}},
      {"tools/list cursor",
       request("1", "tools/list", R"({"cursor":"c"})"),
       {reply("1", R"({"method":"tools_list","params":{"cursor":"c"}})")}},
      {"tools/list cursor no text",
       request("1", "tools/list", R"({"cursor":1})"),
       {error_reply("1", -32601, "tools/list")}},
      {"meta no object",
       request("1", "ping", R"({"_meta":1})"),
       {error_reply("1", -32601, "ping")}},
      {"setLevel",
       request("1", "logging/setLevel", R"({"level":"info"})"),
       {reply("1", R"({"method":"logging_set_level","params":{"level":"info"}})")}},
      {"setLevel unknown level",
       request("1", "logging/setLevel", R"({"level":"loud"})"),
       {error_reply("1", -32601, "logging/setLevel")}},
      {"complete",
       request("1", "completion/complete",
               R"({"ref":{"type":"ref/prompt","name":"p"},"argument":{"name":"a","value":"v"}})"),
       {reply(
           "1",
           R"({"method":"completion_complete","params":{"ref":{"type":"ref/prompt","name":"p"},"argument":{"name":"a","value":"v"}}})")}},
      {"complete without argument",
       request("1", "completion/complete", R"({"ref":{"type":"ref/resource","uri":"u"}})"),
       {error_reply("1", -32601, "completion/complete")}},
      {"prompts/get arguments not all text",
       request("1", "prompts/get", R"({"name":"p","arguments":{"a":1}})"),
       {error_reply("1", -32601, "prompts/get")}},
      {"resources/read",
       request("1", "resources/read", R"({"uri":"u"})"),
       {reply("1", R"({"method":"resources_read","params":{"uri":"u"}})")}},
      {"resources/subscribe without uri",
       request("1", "resources/subscribe", "{}"),
       {error_reply("1", -32601, "resources/subscribe")}},
      {"tasks/result",
       request("1", "tasks/result", R"({"taskId":"t"})"),
       {reply("1", R"({"method":"tasks_result","params":{"taskId":"t"}})")}},
      {"tasks/list",
       request("1", "tasks/list"),
       {reply("1", R"({"method":"tasks_list","params":null})")}},
      {"initialize again keeps the server's version",
       request(
           "1", "initialize",
           R"({"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}})"),
       {reply("1", identity)}},
      // Ids: i64 or string, echoed in their JSON type; any other id makes a notification.
      {"string id",
       request(R"("7")", "ping"),
       {reply(R"("7")", R"({"method":"ping","params":null})")}},
      {"string id with escapes",
       request(R"("a\"\u0001")", "ping"),
       {reply(R"("a\"\u0001")", R"({"method":"ping","params":null})")}},
      {"negative id", request("-5", "ping"), {reply("-5", R"({"method":"ping","params":null})")}},
      {"largest id",
       request("9223372036854775807", "ping"),
       {reply("9223372036854775807", R"({"method":"ping","params":null})")}},
      {"id beyond i64", request("9223372036854775808", "ping"), {}},
      {"fractional id", request("1.5", "ping"), {}},
      {"boolean id", request("true", "ping"), {}},
      {"null id", request("null", "ping"), {}},
      {"object id", request("{}", "ping"), {}},
      // Replies from the client are dropped.
      {"response",
       R"({"jsonrpc":"2.0","id":5,"result":{}})"
       "\n",
       {}},
      {"response without id",
       R"({"jsonrpc":"2.0","result":{}})"
       "\n",
       {parse_error}},
      {"error response",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":1,"message":"x"}})"
       "\n",
       {}},
      {"id-less error",
       R"({"jsonrpc":"2.0","error":{"code":1,"message":"x"}})"
       "\n",
       {}},
      {"error without message",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":1}})"
       "\n",
       {parse_error}},
  };
  // One runtime serves all cases in turn; nothing but the runtime is shared between them.
  Runtime runtime(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<MemoryTransport>();
    const Outcome got =
        serve_input(runtime, std::make_shared<ProbeHandler>(), transport, init_line + c.input);
    EXPECT_EQ(got.handshake_error, "");
    // The expected writes are init_reply followed by the case's replies, each in its own write.
    std::vector<std::string> expected{init_reply};
    expected.insert(expected.end(), c.out.begin(), c.out.end());
    EXPECT_EQ(got.writes, expected);
  }
}

// There is no length limit on a line: the 5 MiB argument must come back intact inside the tool
// reply, and so must the ping after it.
TEST(ServiceLines, ReadsLinesSplitAcrossReadsAndAHugeLineWhole) {
  const std::string blob(5 * 1024 * 1024, 'x');
  const std::string call =
      request("2", "tools/call", R"({"name":"echo","arguments":{"blob":")" + blob + "\"}}");
  const std::string input = init_line + call + request("3", "ping");
  Runtime runtime(2);
  auto transport = std::make_shared<MemoryTransport>();
  // Pieces of 1000 bytes: lines end inside pieces and pieces end inside lines.
  for (std::size_t pos = 0; pos < input.size(); pos += 1000)
    transport->push_input(input.substr(pos, 1000));
  // All input was pushed beforehand; serve_input only adds an empty piece and closes the input.
  const Outcome got = serve_input(runtime, std::make_shared<ProbeHandler>(), transport, "");
  const std::vector<std::string> lines = lines_of(got.writes);
  // Asserting the count first keeps the indexing below inside the vector.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], init_reply);
  // Both replies are whole; which finishes first is up to the workers.
  std::vector<std::string> rest{lines[1], lines[2]};
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{tool_reply("2", R"(echo|{"blob":")" + blob + "\"}|-"),
                                            reply("3", R"({"method":"ping","params":null})")}));
}

// Before initialize, the service answers pings through the handler, giving {}, answers unreadable
// lines with parse errors, and skips what the skip rules skip. Any other message ends the
// handshake with nothing written: a different request, a notification, a response, or an
// initialize whose params do not fit. The error quotes the offending line. End of input before
// initialize gives its own error.
TEST(ServiceHandshake, AnswersPingsAndUnreadableLinesUntilInitialize) {
  struct {
    std::string name, input;
    std::vector<std::string> out;
    std::string error;
  } cases[] = {
      {"ping first", request(R"("p")", "ping") + init_line, {reply("\"p\"", "{}"), init_reply}, ""},
      {"unreadable and skipped lines first",
       "nonsense\n{\"method\":\"foo\"}\n\n" + init_line,
       {parse_error, init_reply},
       ""},
      {"tools/list first",
       request("1", "tools/list") + init_line,
       {},
       "expect initialized request, but received: "
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"},
      {"notification first",
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
       "\n" +
           init_line,
       {},
       "expect initialized request, but received: "
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})"},
      {"response first",
       R"({"jsonrpc":"2.0","id":4,"result":{}})"
       "\n" +
           init_line,
       {},
       R"(expect initialized request, but received: {"jsonrpc":"2.0","id":4,"result":{}})"},
      {"initialize without clientInfo",
       R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"1","capabilities":{}}})"
       "\n",
       {},
       R"(expect initialized request, but received: {"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"1","capabilities":{}}})"},
      {"end of input", "", {}, "connection closed: initialize request"},
      {"end of input after a ping",
       request("1", "ping"),
       {reply("1", "{}")},
       "connection closed: initialize request"},
  };
  Runtime runtime(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<MemoryTransport>();
    const Outcome got = serve_input(runtime, std::make_shared<ProbeHandler>(), transport, c.input);
    EXPECT_EQ(got.handshake_error, c.error);
    EXPECT_EQ(got.writes, c.out);
  }
}

// The reply carries the lower of the client's version and the server's "2025-11-25" in byte order.
// "2026-01-01" falls back to the server's, while "2025-11-2" (a prefix), "" and "1" are kept.
// "2025-11-25x" is longer and loses, and "é", whose bytes are above ASCII, loses too.
TEST(ServiceHandshake, NegotiatesTheLowerProtocolVersion) {
  struct {
    std::string client, reply;
  } cases[] = {
      {"2024-11-05", "2024-11-05"},  {"2025-11-25", "2025-11-25"},
      {"2026-01-01", "2025-11-25"},  {"", ""},
      {"2025-11-25x", "2025-11-25"}, {"2025-11-2", "2025-11-2"},
      {"\xC3\xA9", "2025-11-25"},    {"1", "1"},
  };
  Runtime runtime(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client);
    auto transport = std::make_shared<MemoryTransport>();
    const std::string line =
        R"({"jsonrpc":"2.0","id":9,"method":"initialize","params":{"protocolVersion":")" +
        c.client + "\",\"capabilities\":{},\"clientInfo\":{\"name\":\"t\",\"version\":\"1\"}}}\n";
    const Outcome got = serve_input(runtime, std::make_shared<ProbeHandler>(), transport, line);
    EXPECT_EQ(got.handshake_error, "");
    EXPECT_EQ(
        got.writes,
        (std::vector<std::string>{reply(
            "9",
            R"({"protocolVersion":")" + c.reply +
                R"(","capabilities":{"tools":{}},"serverInfo":{"name":"probe","version":"0.0.1"}})")}));
  }
}

// What the requests need is awaited once, after the initialize reply and before any request is
// read, however early the requests came.
TEST(ServiceHandshake, HoldsRequestsBackUntilTheyCanBeServed) {
  // The write hook and before_requests run on service tasks while the helper adds the last entry,
  // so all entries go through one mutex.
  auto trace = std::make_shared<std::vector<std::string>>();
  std::mutex mutex;  // the hooks run on service tasks
  const auto note = [trace, &mutex](std::string entry) {
    std::lock_guard lock(mutex);
    trace->push_back(std::move(entry));
  };
  // The first hook sees the bytes of each write; the second member, the end-of-input hook, is left
  // empty here.
  auto transport = std::make_shared<MemoryTransport>(MemoryTransport::Hooks{
      [note](std::string_view written, bool) { note("wrote " + std::string(written)); }, {}});
  ServeOptions options;
  // Awaited by the service between the initialize reply and the first request it serves. The 5 ms
  // timer gives an early request the chance to overtake it if the service did not wait, and the
  // trace would then show the ping echo before "ready".
  options.before_requests = [note]() -> asio::awaitable<void> {
    note("waiting");
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
    co_await timer.async_wait(asio::use_awaitable);
    note("ready");
  };
  Runtime runtime(2);
  const Outcome got =
      serve_input(runtime, std::make_shared<ProbeHandler>(), transport,
                  request(R"("p")", "ping") + init_line + request("1", "ping"), options, trace);
  EXPECT_EQ(got.handshake_error, "");
  const std::string ping_echo = reply("1", R"({"method":"ping","params":null})");
  // The pre-init ping is answered before the wait begins. The ping that came after init_line is
  // echoed only after "ready", and the service ends last.
  EXPECT_EQ(*trace,
            (std::vector<std::string>{"wrote " + reply(R"("p")", "{}"), "wrote " + init_reply,
                                      "waiting", "ready", "wrote " + ping_echo, "service ended"}));
}

// Every write fails here. When a pre-init ping reply or the initialize reply fails, the handshake
// ends with an error naming which reply it was. When a parse-error reply fails, the handshake ends
// as if the input had closed. No write is ever recorded.
TEST(ServiceHandshake, AFailedWriteEndsTheHandshake) {
  struct {
    std::string input, error;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
       "\n" +
           init_line,
       "Send message error Transport [memory] error: Broken pipe (os error 32), when sending "
       "pre-init ping response"},
      {init_line,
       "Send message error Transport [memory] error: Broken pipe (os error 32), when sending "
       "initialize response"},
      {"nonsense\n" + init_line, "connection closed: initialize request"},
  };
  Runtime runtime(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto transport = std::make_shared<MemoryTransport>();
    transport->fail_writes("Broken pipe (os error 32)");
    const Outcome got = serve_input(runtime, std::make_shared<ProbeHandler>(), transport, c.input);
    EXPECT_EQ(got.handshake_error, c.error);
    EXPECT_EQ(got.writes, std::vector<std::string>{});
  }
}

TEST(ServiceLoop, RepliesInTheOrderRequestsFinish) {
  auto handler = std::make_shared<ProbeHandler>();
  const std::string fast = reply("2", R"({"method":"ping","params":null})");
  // The slow call may finish only once the fast reply is out, which a service that answered in
  // arrival order would never write.
  auto transport = std::make_shared<MemoryTransport>(
      MemoryTransport::Hooks{[handler, fast](std::string_view written, bool) {
                               // A write holding only the fast reply releases the slow call. Had
                               // the service waited for the slow reply first, neither would ever
                               // be written.
                               if (written == fast) handler->release_slow.set();
                             },
                             {}});
  Runtime runtime(2);
  const Outcome got = serve_input(
      runtime, handler, transport,
      init_line + R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})"
                  "\n"
                  R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                  "\n");
  EXPECT_EQ(got.writes, (std::vector<std::string>{init_reply, fast, tool_reply("1", "slow|-|-")}));
}

// poll_cancel returns only after the cancelled flag for id "c" is raised. The reply therefore
// shows that the notification reached the running request, and the reply is still written as a
// normal result.
TEST(ServiceLoop, CancelledNotificationRaisesTheSignalAndTheReplyStillComes) {
  Runtime runtime(2);
  auto transport = std::make_shared<MemoryTransport>();
  const Outcome got = serve_input(
      runtime, std::make_shared<ProbeHandler>(), transport,
      init_line +
          R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"poll_cancel"}})"
          "\n"
          R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c","reason":"user"}})"
          "\n");
  EXPECT_EQ(got.writes, (std::vector<std::string>{init_reply, tool_reply("\"c\"", "cancelled")}));
}

// Input ends while the slow call runs, and the end-of-input hook releases it. The trace shows its
// reply written after end of input, and the service ending only after that.
TEST(ServiceDrain, WritesRepliesOfRunningRequestsAfterTheEndOfInput) {
  auto handler = std::make_shared<ProbeHandler>();
  auto trace = std::make_shared<std::vector<std::string>>();
  std::mutex mutex;  // the hooks run on service tasks, the last entry on this thread after them
  auto transport = std::make_shared<MemoryTransport>(
      MemoryTransport::Hooks{[trace, &mutex](std::string_view written, bool) {
                               std::lock_guard lock(mutex);
                               trace->push_back("wrote " + std::string(written));
                             },
                             [trace, handler, &mutex] {
                               {
                                 // The lock ends before release_slow.set(), so the reply's write
                                 // hook, which takes the same mutex, is not held up by it.
                                 std::lock_guard lock(mutex);
                                 trace->push_back("end of input");
                               }
                               handler->release_slow.set();
                             }});
  Runtime runtime(2);
  const Outcome got = serve_input(
      runtime, handler, transport,
      init_line + R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})", {},
      trace);
  EXPECT_EQ(*trace,
            (std::vector<std::string>{"wrote " + init_reply, "end of input",
                                      "wrote " + tool_reply("1", "slow|-|-"), "service ended"}));
}

// Installs a log that keeps the lines of the service's targets, without colour, at a fixed time.
class CapturedLog {
 public:
  explicit CapturedLog(std::string_view filter) {
    // Removes any log left installed so that install below starts from none; the destructor does
    // the same for the next test.
    log::uninstall_for_testing();
    auto parsed = log::Filter::parse(filter);
    EXPECT_TRUE(parsed.has_value());
    // Arguments: the filter, colour off, a sink that keeps each line, and a clock fixed at the
    // epoch, which gives every line the prefix t. The sink can be called from service tasks, hence
    // the mutex.
    auto installed = log::install(log::Config{*parsed, false,
                                              [this](std::string_view line) {
                                                std::lock_guard lock(mutex_);
                                                lines_.emplace_back(line);
                                              },
                                              [] {
                                                return std::optional<log::Timestamp>(
                                                    log::Timestamp(std::chrono::microseconds(0)));
                                              }});
    EXPECT_TRUE(installed.has_value());
  }
  ~CapturedLog() { log::uninstall_for_testing(); }
  // Returns a copy taken under the lock, so callers can read it while tasks may still log.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The fixed time of the captured log, and the handshake's event for `init_line`.
const std::string t = "1970-01-01T00:00:00.000000Z ";
// The handshake's event carries no span, unlike the service events logged later under serve_inner.
const std::string initialized_event =
    t +
    " INFO platform::mcp::service: Service initialized as server peer_info="
    R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}})"
    "\n";

// A request still running at the drain's deadline, and a reply whose write never returns (a
// client that stopped reading): the deadline holds for both, and the service ends without them.
TEST(ServiceDrain, GivesUpOnRepliesThatOutlastTheDrain) {
  struct {
    std::string name, tool;
  } cases[] = {{"running request", "slow"}, {"blocked write", "stuck"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log("platform::mcp=info");
    auto handler = std::make_shared<ProbeHandler>();
    const std::string stuck_reply = tool_reply("1", "stuck|-|-");
    // Set only after the run ends, so the write held on it never finishes while the service runs.
    Event never_written;
    auto transport = std::make_shared<MemoryTransport>(
        MemoryTransport::Hooks{{}, {}, [&](std::string_view bytes) -> Event* {
                                 return bytes == stuck_reply ? &never_written : nullptr;
                               }});
    Runtime runtime(2);
    ServeOptions options;
    // How long the service keeps serving after end of input before it gives up on replies still
    // pending.
    options.drain_after_end_of_input = std::chrono::milliseconds(20);
    const Outcome got = serve_input(runtime, handler, transport,
                                    init_line +
                                        R"({"jsonrpc":"2.0","id":1,"method":"tools/call",)"
                                        R"("params":{"name":")" +
                                        c.tool + "\"}}\n",
                                    options);
    // The abandoned task or write may end now; nothing waits for it.
    handler->release_slow.set();
    never_written.set();
    EXPECT_EQ(got.handshake_error, "");
    // A held write is not recorded, so in both cases only the initialize reply appears.
    EXPECT_EQ(got.writes, std::vector<std::string>{init_reply});
    // After end of input the 20 ms deadline passes, a warning is logged, and the service still
    // finishes with quit_reason=closed.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  initialized_event,
                  t + " INFO serve_inner: platform::mcp::service: input stream terminated\n",
                  t + " WARN serve_inner: platform::mcp::service: timed out draining in-flight "
                      "responses\n",
                  t + " INFO serve_inner: platform::mcp::service: serve finished "
                      "quit_reason=closed\n"}));
  }
}

TEST(ServiceLoop, LogsFailedWritesAndGoesOn) {
  CapturedLog log("platform::mcp=error");
  auto handler = std::make_shared<ProbeHandler>();
  const std::string ping_reply = reply("1", R"({"method":"ping","params":null})");
  // Writes fail from the first reply on. The ping's reply fails while input is still read; then
  // a slow call comes, the input ends, and its reply, written while draining, finds the output
  // closed.
  auto self = std::make_shared<MemoryTransport*>(nullptr);
  auto transport = std::make_shared<MemoryTransport>(MemoryTransport::Hooks{
      [self, ping_reply](std::string_view bytes, bool) {
        // Failure is switched on inside the initialize reply's own write, which still succeeds, so
        // only the replies after it fail.
        if (bytes == init_reply) (*self)->fail_writes("Broken pipe (os error 32)");
        if (bytes == ping_reply) {
          (*self)->push_input(
              R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"slow"}})"
              "\n");
          (*self)->close_input();
        }
      },
      [handler] { handler->release_slow.set(); }});
  *self = transport.get();
  transport->push_input(init_line + R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                                    "\n");
  Runtime runtime(2);
  // A failed reply is logged and the service keeps reading; the handshake had passed, so the
  // result is empty.
  EXPECT_EQ(runtime.run_main(serve_until_end(runtime.executors(), handler, transport, {}, nullptr)),
            "");
  EXPECT_EQ(transport->writes(), std::vector<std::string>{init_reply});
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                t + "ERROR platform::mcp::service: fail to response message error=Broken pipe (os "
                    "error 32)\n",
                t + "ERROR platform::mcp::service: failed to send pending response during drain "
                    "error=Transport is closed\n"}));
}

// A failed read ends the input just as end of input does. The ping read before it is still
// answered, the partial last line is dropped, and the service finishes with quit_reason=closed.
TEST(ServiceLoop, AFailedReadEndsTheInput) {
  CapturedLog log("platform::mcp=info");
  Runtime runtime(1);
  auto transport = std::make_shared<MemoryTransport>();
  transport->push_input(init_line +
                        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n{\"partial");
  transport->fail_reads("Input/output error (os error 5)");
  const Outcome got = serve_input(runtime, std::make_shared<ProbeHandler>(), transport, "");
  EXPECT_EQ(got.writes, (std::vector<std::string>{
                            init_reply, reply("1", R"({"method":"ping","params":null})")}));
  const auto lines = log.lines();
  // The first line is the handshake's event; the read error comes from the transport target, the
  // two lines after it from the service.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], t + "ERROR serve_inner: platform::mcp::transport: Error reading from stream: "
                          "Input/output error (os error 5)\n");
  EXPECT_EQ(lines[2], t + " INFO serve_inner: platform::mcp::service: input stream terminated\n");
  EXPECT_EQ(lines[3],
            t + " INFO serve_inner: platform::mcp::service: serve finished quit_reason=closed\n");
}

// Cancels right after the handshake while the input stays open. drain_after_cancel bounds how long
// wait() waits for pending replies after that.
asio::awaitable<std::string> serve_then_cancel(std::vector<asio::any_io_executor> workers,
                                               std::shared_ptr<ProbeHandler> handler,
                                               std::shared_ptr<MemoryTransport> transport) {
  ServeOptions options;
  options.drain_after_cancel = std::chrono::milliseconds(10);
  auto service = co_await serve(workers, handler, transport, options);
  if (!service) co_return to_text(service.error());
  service->cancel();
  co_await service->wait();
  co_return "ended";
}

TEST(ServiceLoop, CancelStopsReadingAndDrains) {
  CapturedLog log("platform::mcp=info");
  Runtime runtime(2);
  auto handler = std::make_shared<ProbeHandler>();
  auto transport = std::make_shared<MemoryTransport>();
  transport->push_input(init_line);  // the input stays open
  EXPECT_EQ(runtime.run_main(serve_then_cancel(runtime.executors(), handler, transport)), "ended");
  // Input is closed only after the service has ended, so the end came from cancel. The log shows
  // quit_reason=cancelled and no "input stream terminated".
  transport->close_input();
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], t + " INFO serve_inner: platform::mcp::service: task cancelled\n");
  EXPECT_EQ(
      lines[2],
      t + " INFO serve_inner: platform::mcp::service: serve finished quit_reason=cancelled\n");
}

// Reader events are logged in the order their lines were read, interleaved with service events. An
// unparsable line logs two debug events and an id-less unknown method one trace event. A
// non-object line logs one debug event, and the initialized notification logs an info event plus
// "client initialized". An id-less error logs a debug event. Only the two parse errors are
// answered.
TEST(ServiceLog, ReaderEventsInArrivalOrder) {
  CapturedLog log("platform::mcp=debug,platform::mcp::transport=trace");
  Runtime runtime(2);
  auto transport = std::make_shared<MemoryTransport>();
  const Outcome got = serve_input(runtime, std::make_shared<ProbeHandler>(), transport,
                                  init_line +
                                      "nonsense\n"
                                      R"({"method":"foo"})"
                                      "\n[]\n"
                                      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                      "\n"
                                      R"({"jsonrpc":"2.0","error":{"code":-1,"message":"x"}})"
                                      "\n");
  EXPECT_EQ(got.writes, (std::vector<std::string>{init_reply, parse_error, parse_error}));
  // The expected error text comes from the JSON reader itself, so this test does not depend on its
  // wording.
  const std::string reader_message = json::to_text(json::parse("nonsense").error());
  const std::string in = "serve_inner: platform::mcp::";
  EXPECT_EQ(
      log.lines(),
      (std::vector<std::string>{
          initialized_event,
          t + "DEBUG " + in + "transport: Failed to parse message receive: nonsense | Error: " +
              reader_message + "\n",
          t + "DEBUG " + in + "transport: Parse error on incoming message: " + reader_message +
              "\n",
          t + "TRACE " + in + "transport: Ignoring non-MCP notification 'foo' for compatibility\n",
          t + "DEBUG " + in +
              "transport: Parse error on incoming message: a JSON-RPC message must be an "
              "object\n",
          t + " INFO " + in +
              R"(service: received notification notification={"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n",
          t + " INFO " + in + "service: client initialized\n",
          t + "DEBUG " + in +
              R"(service: received id-less peer error error={"code":-1,"message":"x"})"
              "\n",
          t + " INFO " + in + "service: input stream terminated\n",
          t + " INFO " + in + "service: serve finished quit_reason=closed\n"}));
}

TEST(ServiceLog, RequestEventsAndCancellation) {
  CapturedLog log("platform::mcp::service=debug");
  const std::string cancelled_reply = tool_reply(R"("c")", "cancelled");
  const std::string failed_reply =
      R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"tool \"failed\""}})"
      "\n";
  // The failing call is sent once the first reply is out, and the input ends after its reply,
  // so every event has one place in the order.
  auto self = std::make_shared<MemoryTransport*>(nullptr);
  // When the cancelled reply is written, the hook pushes the failing call; when the failure's
  // reply is written, it closes the input.
  auto transport = std::make_shared<MemoryTransport>(MemoryTransport::Hooks{
      [self, cancelled_reply, failed_reply](std::string_view bytes, bool) {
        if (bytes == cancelled_reply)
          (*self)->push_input(request("2", "tools/call", R"({"name":"fail"})"));
        if (bytes == failed_reply) (*self)->close_input();
      },
      {}});
  *self = transport.get();
  transport->push_input(
      init_line + request(R"("c")", "tools/call", R"({"name":"poll_cancel"})") +
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c","reason":"user"}})"
      "\n");
  Runtime runtime(2);
  EXPECT_EQ(runtime.run_main(serve_until_end(runtime.executors(), std::make_shared<ProbeHandler>(),
                                             transport, {}, nullptr)),
            "");
  EXPECT_EQ(transport->writes(),
            (std::vector<std::string>{init_reply, cancelled_reply, failed_reply}));
  // Requests and results log at debug, notifications and the cancellation with its reason at info,
  // and error replies at warn.
  const std::string in = "serve_inner: platform::mcp::service: ";
  EXPECT_EQ(
      log.lines(),
      (std::vector<std::string>{
          initialized_event,
          t + "DEBUG " + in +
              R"(received request id="c" request={"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"poll_cancel"}})"
              "\n",
          t + " INFO " + in +
              R"(received notification notification={"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c","reason":"user"}})"
              "\n",
          t + " INFO " + in +
              R"(cancelled id="c" reason="user")"
              "\n",
          t + "DEBUG " + in +
              R"(response message id="c" result={"content":[{"type":"text","text":"cancelled"}],"isError":false})"
              "\n",
          t + "DEBUG " + in +
              R"(received request id=2 request={"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"fail"}})"
              "\n",
          t + " WARN " + in +
              R"(response error id=2 error={"code":-32603,"message":"tool \"failed\""})"
              "\n",
          t + " INFO " + in + "input stream terminated\n",
          t + " INFO " + in + "serve finished quit_reason=closed\n"}));
}

// Answers "initialize" like the probe and each "tools/call" with an empty text, recording the
// worker that ran it; with `hold` set, every call waits until `hold` calls have been recorded.
class PlacementHandler final : public Handler {
 public:
  explicit PlacementHandler(std::size_t hold) : hold_(hold) {}

  InitializeResult initialize(const InitializeParams&) const override { return probe_identity(); }

  std::optional<PendingReply> start(std::string_view method, json::Value,
                                    RequestContext context) const override {
    // Every other method, initialize included once the handshake is done, gets an empty result.
    if (method != method::tools_call.name)
      return ready_reply(result_reply(context.id, EmptyResult{}));
    return call_tool(std::move(context));
  }

  std::vector<int> workers() {
    std::lock_guard lock(mutex_);
    return workers_;
  }

 private:
  asio::awaitable<Reply> call_tool(RequestContext context) const {
    // this_worker gives null outside the runtime's workers, which is recorded as -1.
    const runtime::WorkerThread* worker = runtime::this_worker();
    bool all_held = false;
    {
      std::lock_guard lock(mutex_);
      workers_.push_back(worker == nullptr ? -1 : static_cast<int>(worker->index));
      // Only the call that brings the count up to hold_ sees true; it sets all_held_ and lets
      // every waiting call finish. With hold_ 0 the count never equals it, and no call waits.
      all_held = workers_.size() == hold_;
    }
    if (all_held) all_held_.set();
    if (hold_ > 0) co_await all_held_.wait();
    co_return result_reply(context.id, CallToolResult{});
  }

  std::size_t hold_;
  mutable Event all_held_;
  mutable std::mutex mutex_;
  mutable std::vector<int> workers_;
};

// A tool call with id `id`; the handler ignores the name "where".
std::string call_line(int id) {
  return request(std::to_string(id), "tools/call", R"({"name":"where"})");
}

// Each call is sent only after the previous reply is written, so at most one call runs at a time.
// The initialize reply brings call 1 and replies 1 to 5 bring calls 2 to 6; reply 6 closes the
// input, which makes 7 writes. All six calls ran on worker 0.
TEST(ServicePlacement, CallsMadeOneAtATimeStayOnTheServicesWorker) {
  auto handler = std::make_shared<PlacementHandler>(0);
  // Each reply, once written, lets the next call in; the last one ends the input.
  auto self = std::make_shared<MemoryTransport*>(nullptr);
  auto replies = std::make_shared<int>(0);
  auto transport = std::make_shared<MemoryTransport>(
      MemoryTransport::Hooks{[self, replies](std::string_view, bool) {
                               const int next = (*replies)++;
                               if (next == 6) {
                                 (*self)->close_input();
                               } else {
                                 (*self)->push_input(call_line(next + 1));
                               }
                             },
                             {}});
  *self = transport.get();
  transport->push_input(init_line);
  Runtime runtime(3);
  EXPECT_EQ(runtime.run_main(serve_until_end(runtime.executors(), handler, transport, {}, nullptr)),
            "");
  EXPECT_EQ(lines_of(transport->writes()).size(), 7u);
  EXPECT_EQ(handler->workers(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
}

// Each call is held until the last one arrives, so no call finishes early and the counts only
// grow. With 14 calls, the workers fill to 4, 4 and 4 after 12 calls; the 13th and 14th go to the
// least busy workers, giving 5, 5 and 4.
TEST(ServicePlacement, CallsRunningAtOnceFillAWorkerBeforeTheNextThenSpread) {
  // Four calls to a worker, then the least busy one takes each further call.
  struct {
    std::size_t calls;
    std::vector<int> per_worker;
  } cases[] = {
      {1, {1, 0, 0}}, {4, {4, 0, 0}},  {5, {4, 1, 0}},
      {9, {4, 4, 1}}, {12, {4, 4, 4}}, {14, {5, 5, 4}},
  };
  Runtime runtime(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calls);
    auto handler = std::make_shared<PlacementHandler>(c.calls);
    auto transport = std::make_shared<MemoryTransport>();
    std::string input = init_line;
    for (std::size_t i = 1; i <= c.calls; ++i)
      input += call_line(static_cast<int>(i));
    const Outcome got = serve_input(runtime, handler, transport, input);
    EXPECT_EQ(lines_of(got.writes).size(), c.calls + 1);
    std::vector<int> per_worker(3, 0);
    for (int worker : handler->workers()) {
      ASSERT_TRUE(worker >= 0 && worker < 3) << worker;
      ++per_worker[static_cast<std::size_t>(worker)];
    }
    EXPECT_EQ(per_worker, c.per_worker);
  }
}

TEST(ServiceLoop, RepliesFinishedTogetherGoOutInOneWrite) {
  // One worker: the three slow calls wait, the fourth releases them, and all four replies are
  // queued before the writer runs again. With writes failing after the handshake, the first
  // reply of the batch meets the failure and the others the output it closed.
  const std::string batch = tool_reply("4", "release|-|-") + tool_reply("1", "slow|-|-") +
                            tool_reply("2", "slow|-|-") + tool_reply("3", "slow|-|-");
  const std::string failed = t + "ERROR platform::mcp::service: fail to response message error=";
  struct {
    bool fail;
    std::vector<std::string> writes;
    std::vector<std::string> log;
  } cases[] = {
      {false, {init_reply, batch}, {}},
      {true,
       {init_reply},
       {failed + "Broken pipe (os error 32)\n", failed + "Transport is closed\n",
        failed + "Transport is closed\n", failed + "Transport is closed\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    CapturedLog log("platform::mcp=error");
    auto self = std::make_shared<MemoryTransport*>(nullptr);
    auto transport = std::make_shared<MemoryTransport>(
        MemoryTransport::Hooks{[self, fail = c.fail](std::string_view bytes, bool) {
                                 // Any write other than the initialize reply closes the input, so
                                 // the service drains and ends after the batch. With fail set, the
                                 // initialize reply's own write turns failures on for every later
                                 // write.
                                 if (bytes != init_reply) {
                                   (*self)->close_input();
                                 } else if (fail) {
                                   (*self)->fail_writes("Broken pipe (os error 32)");
                                 }
                               },
                               {}});
    *self = transport.get();
    transport->push_input(init_line + request("1", "tools/call", R"({"name":"slow"})") +
                          request("2", "tools/call", R"({"name":"slow"})") +
                          request("3", "tools/call", R"({"name":"slow"})") +
                          request("4", "tools/call", R"({"name":"release"})"));
    // A single worker, so the four replies are queued before the writer runs again.
    Runtime runtime(1);
    EXPECT_EQ(runtime.run_main(serve_until_end(
                  runtime.executors(), std::make_shared<ProbeHandler>(), transport, {}, nullptr)),
              "");
    EXPECT_EQ(transport->writes(), c.writes);
    EXPECT_EQ(log.lines(), c.log);
  }
}

TEST(ServiceWriter, WritesTheHandshakeInItsTaskAndThenOnTheServicesWorker) {
  // The handshake runs in the caller's task, here on no worker at all: its lines are written
  // there, so no worker wakes before the first request; every later line on the service's
  // worker, parse-error replies included.
  auto workers = std::make_shared<std::vector<int>>();
  std::mutex mutex;
  auto transport = std::make_shared<MemoryTransport>(MemoryTransport::Hooks{
      [workers, &mutex](std::string_view, bool) {
        // Records the worker of each write, -1 when it runs on no worker. The first three writes
        // happen during the handshake in the caller's task.
        const runtime::WorkerThread* worker = runtime::this_worker();
        std::lock_guard lock(mutex);
        workers->push_back(worker == nullptr ? -1 : static_cast<int>(worker->index));
      },
      {},
      {}});
  Runtime runtime(3);
  const Outcome got =
      serve_input(runtime, std::make_shared<ProbeHandler>(), transport,
                  request("1", "ping") + "nonsense\n" + init_line + "nonsense\n" +
                      request("2", "ping") + request("3", "tools/call", R"({"name":"t"})"));
  EXPECT_EQ(got.handshake_error, "");
  const std::vector<std::string> lines = lines_of(got.writes);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{reply("1", "{}"), parse_error, init_reply, parse_error}));
  std::lock_guard lock(mutex);
  // At least four writes are expected; after the handshake's three, the later replies may share a
  // write.
  ASSERT_GE(workers->size(), 4u);
  EXPECT_EQ(std::vector<int>(workers->begin(), workers->begin() + 3),
            (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(std::vector<int>(workers->begin() + 3, workers->end()),
            std::vector<int>(workers->size() - 3, 0));
}

TEST(ServiceWriter, ParseErrorRepliesShareTheQueueOfTheOtherReplies) {
  // While the ping's reply is held in its write, a call and an unreadable line come in. The
  // call's reply and the parse-error reply then wait in the one queue and go out together in the
  // writer's next write.
  auto handler = std::make_shared<ProbeHandler>();
  const std::string ping_reply = reply("1", R"({"method":"ping","params":null})");
  auto self = std::make_shared<MemoryTransport*>(nullptr);
  auto transport = std::make_shared<MemoryTransport>(MemoryTransport::Hooks{
      {}, {}, [self, handler, ping_reply](std::string_view bytes) -> Event* {
        if (bytes != ping_reply) return nullptr;
        (*self)->push_input(request("2", "tools/call", R"({"name":"release"})") + "nonsense\n");
        (*self)->close_input();
        // The call's "release" lets the held write go on.
        return &handler->release_slow;
      }});
  *self = transport.get();
  transport->push_input(init_line + request("1", "ping"));
  Runtime runtime(1);
  EXPECT_EQ(runtime.run_main(serve_until_end(runtime.executors(), handler, transport, {}, nullptr)),
            "");
  const std::vector<std::string> writes = transport->writes();
  // Three writes: the initialize reply, the held ping reply, and one write holding both queued
  // replies.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0], init_reply);
  EXPECT_EQ(writes[1], ping_reply);
  // Which of the two was queued first is up to the worker's order of tasks.
  const std::string call_reply = tool_reply("2", "release|-|-");
  EXPECT_TRUE(writes[2] == parse_error + call_reply || writes[2] == call_reply + parse_error)
      << writes[2];
}

}  // namespace
}  // namespace platform::mcp
