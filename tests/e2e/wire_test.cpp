// MCP over the binary's standard streams: handshake, framing and classification of lines,
// replies out of order, ids, long lines, the tool list, cancellation and draining.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "tests/e2e/session.hpp"
#include "tests/src/golden.hpp"

namespace {

using corvane_e2e::call;
using corvane_e2e::Ended;
using corvane_e2e::error_reply;
using corvane_e2e::initialize_reply;
using corvane_e2e::initialize_request;
using corvane_e2e::mask_times;
using corvane_e2e::parse_error;
using corvane_e2e::ping;
using corvane_e2e::pong;
using corvane_e2e::projects_path;
using corvane_e2e::Session;
using corvane_e2e::text_result;

const std::string ping_1 = ping("1");
const std::string pong_1 = pong("1");

// The list_projects result text for one project "P", as escaped in a reply.
const std::string one_project_text =
    R"([\n  {\n    \"id\": \"0-1\",\n    \"shortName\": \"P\",\n    \"name\": \"Pr\",\n)"
    R"(    \"description\": \"\",\n    \"archived\": false,\n    \"leader\": null\n  }\n])";
const std::string one_project_body = R"([{"id":"0-1","shortName":"P","name":"Pr"}])";

std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Each case starts a fresh process with run_to_end, feeds it the whole input and lets the input
// end. It then compares the complete standard output, the standard error and the exit status. A
// handshake ends either with an initialize reply and status 0, or with one error line and status
// 1.
TEST(Handshake, EndsAsTheFirstMessagesSay) {
  struct Case {
    std::string name;
    std::string input;
    std::string output;
    std::string error;
    int status;
  };
  // This request and reply pair uses id 2 and version 2025-06-18. The first case shows that a pong
  // can come before it and that the reply echoes both values.
  const std::string init = initialize_request("2", "2025-06-18");
  const std::string inited = initialize_reply("2", "2025-06-18");
  // Reading the table: pings sent before initialize are answered. Unreadable lines get
  // parse_error, while empty and CR-only lines get nothing. Any other first message ends the run
  // with status 1. The protocol version is kept when older or empty, but lowered to 2025-11-25
  // when later or longer, as 2030-01-01 and 2025-11-25x show.
  const Case cases[] = {
      {"ping first, then initialize", ping_1 + "\n" + init + "\n", pong_1 + "\n" + inited + "\n",
       "", 0},
      {"no final line feed", init, inited + "\n", "", 0},
      {"unreadable and skipped lines first", "garbage\n{\"method\":\"x\"}\n\n\r\n" + init + "\r\n",
       parse_error + "\n" + inited + "\n", "", 0},
      {"tools/list first",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
       "\n" +
           init + "\n",
       "",
       "Error: expect initialized request, but received: "
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
       "\n",
       1},
      {"notification first",
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
       "\n" +
           init + "\n",
       "",
       "Error: expect initialized request, but received: "
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
       "\n",
       1},
      {"initialize without clientInfo",
       R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"x","capabilities":{}}})"
       "\n",
       "",
       "Error: expect initialized request, but received: "
       R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"x","capabilities":{}}})"
       "\n",
       1},
      {"end of input first", "", "", "Error: connection closed: initialize request\n", 1},
      {"end of input after a ping", ping_1 + "\n", pong_1 + "\n",
       "Error: connection closed: initialize request\n", 1},
      {"older version kept", initialize_request("\"a\"", "2024-11-05") + "\n",
       initialize_reply("\"a\"", "2024-11-05") + "\n", "", 0},
      {"later version lowered", initialize_request("4", "2030-01-01") + "\n",
       initialize_reply("4", "2025-11-25") + "\n", "", 0},
      {"empty version kept", initialize_request("5", "") + "\n", initialize_reply("5", "") + "\n",
       "", 0},
      {"longer version lowered", initialize_request("6", "2025-11-25x") + "\n",
       initialize_reply("6", "2025-11-25") + "\n", "", 0},
  };
  // With CORVANE_LOG set empty, the compared error stream is expected to hold only the handshake
  // error line, or nothing at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended ended = corvane_e2e::run_to_end(
        corvane_e2e::corvane_command(),
        {{"YOUTRACK_BASE_URL", "http://127.0.0.1:9"}, {"YOUTRACK_TOKEN", "t"}, {"CORVANE_LOG", ""}},
        c.input);
    EXPECT_EQ(ended.output, c.output);
    EXPECT_EQ(ended.error, c.error);
    EXPECT_EQ(ended.status, c.status);
  }
}

// The child's standard output is closed (Output::closed), so the binary's first reply cannot be
// written. The error then names what it was sending, either the initialize response or the
// pre-init ping response, and the status is 1.
TEST(Handshake, FailsWhenItsReplyCannotBeWritten) {
  struct Case {
    std::string input;
    std::string error;
  };
  // This is the prefix shared by both expected errors. closed_pipe_text() supplies the text
  // reported for a write to a closed pipe.
  const std::string broken = "Error: Send message error Transport [stdio] error: " +
                             corvane_e2e::closed_pipe_text() + ", when ";
  const Case cases[] = {
      {initialize_request("1", "2025-11-25") + "\n", broken + "sending initialize response\n"},
      {ping_1 + "\n" + initialize_request("2", "2025-11-25") + "\n",
       broken + "sending pre-init ping response\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Ended ended = corvane_e2e::run_to_end(
        corvane_e2e::corvane_command(),
        {{"YOUTRACK_BASE_URL", "http://127.0.0.1:9"}, {"YOUTRACK_TOKEN", "t"}, {"CORVANE_LOG", ""}},
        c.input, corvane_e2e::ChildProcess::Output::closed);
    EXPECT_EQ(ended.error, c.error);
    EXPECT_EQ(ended.status, 1);
  }
}

// A single initialized session takes every line in turn. Each line must yield exactly its listed
// output line, or none. The cases cover framing (CR, white space, byte-order mark), JSON validity
// and depth, message shape, id types, and how methods are dispatched.
TEST(Wire, FramesAndClassifiesEveryLine) {
  struct Case {
    std::string name;
    std::string line;    // written with a line feed after it
    std::string output;  // the one line it must yield, or empty for none
  };
  const std::string bom = "\xEF\xBB\xBF";
  // The message object and the params object count as two levels, so 125 arrays bring params_127
  // to 127 levels. params_128 adds one more array and is rejected.
  const std::string params_127 =
      R"({"jsonrpc":"2.0","id":20,"method":"ping","params":{"x":)" + nested(125) + "}}";
  const std::string params_128 =
      R"({"jsonrpc":"2.0","id":21,"method":"ping","params":{"x":)" + nested(126) + "}}";
  // How to read the table: parse_error means the line was refused as a message. An empty output
  // means the line was accepted and ignored: notifications, client responses, and ids that are
  // neither a string nor an integer in the signed 64-bit range. -32601 echoes the method name.
  // Brackets inside a string do not count as nesting. When an id is written twice, the later one
  // is echoed.
  const Case cases[] = {
      {"CR LF", ping("10") + "\r", pong("10")},
      {"CR CR LF keeps one CR as white space", ping("11") + "\r\r", pong("11")},
      {"empty line", "", ""},
      {"only CR", "\r", ""},
      {"only spaces", "   ", parse_error},
      {"white space around", " \t" + ping("12") + " \t", pong("12")},
      {"byte-order mark", bom + ping("13"), pong("13")},
      {"only a byte-order mark", bom, parse_error},
      {"two byte-order marks", bom + bom + ping("14"), parse_error},
      {"not JSON", "hello", parse_error},
      {"JSON scalar", "5", parse_error},
      {"JSON null", "null", parse_error},
      {"empty array", "[]", parse_error},
      {"batch", "[" + ping("15") + "]", parse_error},
      {"trailing bytes", ping("16") + " x", parse_error},
      {"two messages on one line", ping("17") + ping("18"), parse_error},
      {"invalid UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":19,\"method\":\"ping\xFF\"}", parse_error},
      {"binary bytes", std::string("\x00\x01\x02\xFE\xFF\x80", 6), parse_error},
      {"a megabyte of 0xFF", std::string(1 << 20, '\xFF'), parse_error},
      {"127 levels", params_127, pong("20")},
      {"128 levels", params_128, parse_error},
      {"100000 open brackets", std::string(100000, '['), parse_error},
      {"100000 open braces", std::string(100000, '{'), parse_error},
      {"deep inside a string is no nesting",
       R"({"jsonrpc":"2.0","id":22,"method":"ping","params":{"x":")" + std::string(500, '[') +
           "\"}}",
       pong("22")},
      {"unknown notification", R"({"jsonrpc":"2.0","method":"unknown/thing"})", ""},
      {"unknown request", R"({"jsonrpc":"2.0","id":23,"method":"unknown/thing"})",
       error_reply("23", -32601, "unknown/thing")},
      {"method with escapes", R"({"jsonrpc":"2.0","id":24,"method":"a\u0000b\n\"é/"})",
       error_reply("24", -32601, R"(a\u0000b\n\"é/)")},
      {"no jsonrpc, no id, unknown method", R"({"method":"whatever"})", ""},
      {"no jsonrpc, id, ping", R"({"id":25,"method":"ping"})", parse_error},
      {"jsonrpc 1.0", R"({"jsonrpc":"1.0","id":26,"method":"ping"})", parse_error},
      {"request of an unknown notifications/ method",
       R"({"jsonrpc":"2.0","id":27,"method":"notifications/whatever"})",
       error_reply("27", -32601, "notifications/whatever")},
      {"no jsonrpc, id, unknown notifications/ method",
       R"({"id":27,"method":"notifications/whatever"})", ""},
      {"misfit params, id, unknown notifications/ method",
       R"({"jsonrpc":"2.0","id":27,"method":"notifications/whatever","params":5})", ""},
      {"misfit params, id, known notification",
       R"({"jsonrpc":"2.0","id":27,"method":"notifications/cancelled","params":5})", parse_error},
      {"no method, no result", R"({"jsonrpc":"2.0","id":28})", parse_error},
      {"params a number", R"({"jsonrpc":"2.0","id":29,"method":"ping","params":5})", parse_error},
      {"params a string", R"({"jsonrpc":"2.0","id":30,"method":"ping","params":"p"})", parse_error},
      {"params null", R"({"jsonrpc":"2.0","id":31,"method":"ping","params":null})", pong("31")},
      {"notification params a number",
       R"({"jsonrpc":"2.0","method":"notifications/initialized","params":5})", parse_error},
      {"string id", ping("\"7\""), pong("\"7\"")},
      {"number id", ping("7"), pong("7")},
      {"negative id", ping("-9223372036854775808"), pong("-9223372036854775808")},
      {"largest id", ping("9223372036854775807"), pong("9223372036854775807")},
      {"id past i64", ping("9223372036854775808"), ""},
      {"fractional id", ping("1.5"), ""},
      {"boolean id", ping("true"), ""},
      {"null id", ping("null"), ""},
      {"object id", ping("{}"), ""},
      {"id written twice", R"({"jsonrpc":"2.0","id":1,"id":32,"method":"ping"})", pong("32")},
      {"response from the client", R"({"jsonrpc":"2.0","id":33,"result":{}})", ""},
      {"error from the client without id", R"({"jsonrpc":"2.0","error":{"code":1,"message":"x"}})",
       ""},
      {"initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {"cancel of no request",
       R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})", ""},
      {"second initialize", initialize_request("34", "2024-11-05"),
       initialize_reply("34", "2025-11-25")},
      {"logging/setLevel",
       R"({"jsonrpc":"2.0","id":35,"method":"logging/setLevel","params":{"level":"debug"}})",
       error_reply("35", -32601, "logging/setLevel")},
      {"resources/read",
       R"({"jsonrpc":"2.0","id":36,"method":"resources/read","params":{"uri":"u"}})",
       error_reply("36", -32601, "resources/read")},
      {"prompts/list", R"({"jsonrpc":"2.0","id":37,"method":"prompts/list"})",
       R"({"jsonrpc":"2.0","id":37,"result":{"prompts":[]}})"},
      {"resources/templates/list",
       R"({"jsonrpc":"2.0","id":38,"method":"resources/templates/list"})",
       R"({"jsonrpc":"2.0","id":38,"result":{"resourceTemplates":[]}})"},
      {"completion/complete",
       R"({"jsonrpc":"2.0","id":39,"method":"completion/complete","params":{"ref":{"type":"ref/prompt","name":"p"},"argument":{"name":"a","value":"v"}}})",
       R"({"jsonrpc":"2.0","id":39,"result":{"completion":{"values":[]}}})"},
      {"completion/complete without params",
       R"({"jsonrpc":"2.0","id":40,"method":"completion/complete"})",
       error_reply("40", -32601, "completion/complete")},
      {"tools/call with a number name",
       R"({"jsonrpc":"2.0","id":41,"method":"tools/call","params":{"name":7}})",
       error_reply("41", -32601, "tools/call")},
      {"tools/call with array arguments", call("42", "get_issue", "[]"),
       error_reply("42", -32601, "tools/call")},
      {"tools/call of a tool in capitals", call("43", "GET_ISSUE", R"({"issue_id":"A-1"})"),
       error_reply("43", -32602, "tool not found")},
      {"tools/call with a task",
       R"({"jsonrpc":"2.0","id":44,"method":"tools/call","params":{"name":"get_issue","task":{}}})",
       error_reply("44", -32602, "Tool does not support task-based invocation")},
      {"tools/call of an unknown tool with a task",
       R"({"jsonrpc":"2.0","id":45,"method":"tools/call","params":{"name":"x","task":{}}})",
       error_reply("45", -32603, "Task processing not implemented")},
      {"tools/call with misfit arguments", call("46", "get_user", R"({"login":5})"),
       error_reply("46", -32602,
                   "failed to deserialize parameters: invalid type: integer `5`, expected a "
                   "string")},
  };
  // One session serves every case, so a stray reply from one case would surface in a later case's
  // window. The sentinel ping sent after each line bounds that window.
  Session session;
  ASSERT_TRUE(session.initialize());
  // Sentinel ids start at 1001 and rise by one per case. They never clash with the case ids, which
  // stop at 46, so each window waits for a pong that no earlier case could have produced.
  int sentinel = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A ping after each line: its reply marks where the line's own output must have ended,
    // and a reply that comes late shows up in the next case's window.
    const std::string id = std::to_string(++sentinel);
    session.child.write(c.line + "\n" + ping(id) + "\n");
    std::vector<std::string> got;
    bool seen = false;
    // The loop stops once the sentinel's pong has been seen and enough lines are in: one for a
    // case with no output, two otherwise. A case whose reply comes after the pong keeps the loop
    // reading. A null read_line, meaning the output ended, stops the loop so the comparison fails
    // instead of hanging.
    while (!seen || got.size() < (c.output.empty() ? 1u : 2u)) {
      auto line = session.child.read_line();
      if (!line) break;
      seen = seen || *line == pong(id);
      got.push_back(std::move(*line));
    }
    std::vector<std::string> expected = {pong(id)};
    if (!c.output.empty()) expected.push_back(c.output);
    // Sorting both sides ignores whether the pong or the case's reply came first. An unexpected
    // extra line read before the pong still changes the sizes and fails the case.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
  // The last line without a line feed is still answered, then the input ends.
  session.child.write(ping("\"last\""));
  // Closing the input is what ends the unterminated last line, so the binary treats the bytes it
  // already has as a line.
  session.child.close_input();
  EXPECT_EQ(session.child.read_line().value_or("none"), pong("\"last\""));
  // After that final pong the binary exits with status 0 and writes nothing more to either stream.
  EXPECT_EQ(session.child.wait(), 0);
  EXPECT_EQ(session.child.rest_of_output(), "");
  EXPECT_EQ(session.child.rest_of_error(), "");
}

// This requests the tool list with a cursor and checks the result two ways. Pretty-printed, it
// must equal the golden file. As a compact line, it must equal the golden value written compactly,
// which also pins member order.
TEST(Wire, ListsTheToolsOfTheGoldenFile) {
  Session session;
  ASSERT_TRUE(session.initialize());
  session.send(R"({"jsonrpc":"2.0","id":"list","method":"tools/list","params":{"cursor":"c"}})");
  const std::string line = session.child.read_line().value_or("");
  const std::string head = R"({"jsonrpc":"2.0","id":"list","result":)";
  // The reply must be exactly head, then the result, then "}". For a line of n bytes, the result
  // is therefore the n - head.size() - 1 bytes that follow head.
  ASSERT_EQ(line.substr(0, head.size()), head);
  ASSERT_EQ(line.back(), '}');
  auto result = platform::json::parse(
      std::string_view(line).substr(head.size()).substr(0, line.size() - head.size() - 1));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(platform::json::to_pretty(*result) + "\n",
            corvane_test::read_golden("tools_list.json"));
  // The compact reply is the golden value written compactly, member order included.
  auto golden = platform::json::parse(corvane_test::read_golden("tools_list.json"));
  ASSERT_TRUE(golden.has_value());
  EXPECT_EQ(line, head + platform::json::to_compact(*golden) + "}");
}

// Call 1 is held at the tracker. Call 2 fails without reaching the tracker and replies first. Call
// 3 becomes the tracker's second request, which releases both held answers, so calls 1 and 3 may
// reply in either order.
TEST(Wire, RepliesLeaveInTheOrderCallsFinish) {
  Session session;
  session.tracker.on("GET", projects_path).reply(200, one_project_body);
  // The first call's tracker answer waits until a second tracker request arrives.
  session.tracker.hold_answers_until(2);
  ASSERT_TRUE(session.initialize());
  session.send(call("1", "list_projects", ""));
  // Waiting until the tracker has seen call 1 guarantees it is in flight before call 2 is sent.
  session.wait_for_tracker_requests(1);
  session.send(call("2", "get_project", "{}"));
  // Call 2 lacks the required short_name, so it fails while its arguments are decoded. It replies
  // while call 1 is still held.
  EXPECT_EQ(
      session.child.read_line().value_or("none"),
      error_reply("2", -32602, "failed to deserialize parameters: missing field `short_name`"));
  // list_projects accepts null arguments, and the string id "3" is echoed as a string.
  session.send(call("\"3\"", "list_projects", "null"));
  std::vector<std::string> got = {session.child.read_line().value_or("none"),
                                  session.child.read_line().value_or("none")};
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{text_result("\"3\"", one_project_text),
                                           text_result("1", one_project_text)}));
  // Only calls 1 and 3 reach the tracker, and both carry the session's bearer token.
  const std::vector<test_support::RecordedRequest> requests = session.tracker.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("authorization").value_or("none"), "Bearer e2e-token");
  }
}

// After the handshake, starts call 1 (list_projects) whose tracker answer is held back until the
// test releases it with hold_answers_until(0).
bool start_held_call(Session& session) {
  // A threshold of 1000 is far above the single request made here, so the answer stays held until
  // the test lowers the threshold to 0. The function returns false only when the handshake fails.
  session.tracker.on("GET", projects_path).reply(200, one_project_body);
  session.tracker.hold_answers_until(1000);
  if (!session.initialize()) return false;
  session.send(call("1", "list_projects", "{}"));
  // Returning only after the tracker has the request means call 1 is in flight when the caller
  // goes on.
  session.wait_for_tracker_requests(1);
  return true;
}

// A cancel notification for call 1 does not stop it. The ping sent afterwards is answered, and
// once the tracker answer is released, call 1 still replies with its full result.
TEST(Wire, CancelledCallStillReplies) {
  Session session;
  ASSERT_TRUE(start_held_call(session));
  session.send(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"user"}})");
  session.send(ping("2"));
  EXPECT_EQ(session.child.read_line().value_or("none"), pong("2"));
  session.tracker.hold_answers_until(0);
  EXPECT_EQ(session.child.read_line().value_or("none"), text_result("1", one_project_text));
}

// A name of 4 << 20 bytes goes out in a call and comes back in the error. Padding of 6 << 20 bytes
// rides on a ping. Together they show that lines of several megabytes pass in both directions.
TEST(Wire, ReadsAndWritesLinesOfSeveralMegabytes) {
  Session session;
  session.tracker.on("GET", projects_path).reply(200, one_project_body);
  ASSERT_TRUE(session.initialize());
  // A name made of 'n' bytes never matches "P", the only project the tracker lists, so the call
  // fails with -32603 and echoes the name.
  const std::string name(4 << 20, 'n');
  session.send(call("1", "get_project", R"({"short_name":")" + name + "\"}"));
  EXPECT_EQ(session.child.read_line().value_or("none"),
            error_reply("1", -32603, "project '" + name + "' not found"));
  const std::string padding(6 << 20, 'p');
  session.send(R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"pad":")" + padding + "\"}}");
  EXPECT_EQ(session.child.read_line().value_or("none"), pong("2"));
}

// With the service's info log on, the input is closed while call 1 is held. The service logs the
// end of input and keeps running. The released answer still becomes a reply, then the process
// exits 0 after logging quit_reason=closed.
TEST(Wire, DrainsRunningCallsAfterTheEndOfInput) {
  Session session(corvane_e2e::Environment{{"CORVANE_LOG", "platform::mcp::service=info"}});
  ASSERT_TRUE(start_held_call(session));
  session.child.close_input();
  std::vector<std::string> log;
  // Error lines are read up to the end-of-input line, so the call is released only after the
  // service has seen its input end. mask_times turns each timestamp into <time> so the lines can
  // be compared exactly.
  while (auto line = session.child.read_error_line()) {
    log.push_back(mask_times(*line));
    if (line->ends_with("input stream terminated")) break;
  }
  // The input has ended and the call is still held: release it now.
  session.tracker.hold_answers_until(0);
  EXPECT_EQ(session.child.read_line().value_or("none"), text_result("1", one_project_text));
  EXPECT_EQ(session.child.wait(), 0);
  EXPECT_EQ(session.child.rest_of_output(), "");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "<time>  INFO platform::mcp::service: Service initialized as server "
                     "peer_info="
                     R"({"protocolVersion":"2025-11-25","capabilities":{},)"
                     R"("clientInfo":{"name":"e2e","version":"1.0"}})",
                     "<time>  INFO serve_inner: platform::mcp::service: input stream terminated"}));
  EXPECT_EQ(mask_times(session.child.rest_of_error()),
            "<time>  INFO serve_inner: platform::mcp::service: serve finished "
            "quit_reason=closed\n");
}

// The service's log of a session whose calls were still running when the drain gave up.
const std::string gave_up_draining_log =
    "<time>  INFO platform::mcp::service: Service initialized as server peer_info="
    R"({"protocolVersion":"2025-11-25","capabilities":{},)"
    R"("clientInfo":{"name":"e2e","version":"1.0"}})"
    "\n"
    "<time>  INFO serve_inner: platform::mcp::service: input stream terminated\n"
    "<time>  WARN serve_inner: platform::mcp::service: timed out draining in-flight responses\n"
    "<time>  INFO serve_inner: platform::mcp::service: serve finished quit_reason=closed\n";

// Call 1 is never released. The ping shows the service is working before the input closes.
// Afterwards the service logs the drain timeout warning, exits with status 0 and writes no further
// output.
TEST(Wire, GivesUpOnCallsStillRunningFiveSecondsAfterTheEndOfInput) {
  // The abandoned call still holds its HTTP transfer when the program ends; the runtime drops
  // it, so a sanitizer build finds nothing leaked.
  Session session(corvane_e2e::Environment{{"CORVANE_LOG", "platform::mcp::service=info"}});
  ASSERT_TRUE(start_held_call(session));
  session.send(ping("2"));
  EXPECT_EQ(session.child.read_line().value_or("none"), pong("2"));
  session.child.close_input();
  EXPECT_EQ(session.child.wait(), 0);
  EXPECT_EQ(session.child.rest_of_output(), "");
  EXPECT_EQ(mask_times(session.child.rest_of_error()), gave_up_draining_log);
}

TEST(Wire, DrainsAndEndsWithCallsStalledOnEveryWorker) {
  // Two workers and five calls: four run on the service's own worker, the fifth on the other.
  // The tracker reads every request and answers none, so all five are still waiting for their
  // answers when the drain gives up and the program ends with work pending on both workers.
  Session session(corvane_e2e::Environment{{"CORVANE_LOG", "platform::mcp::service=info"},
                                           {"CORVANE_WORKER_THREADS", "2"}});
  // No route is set on the tracker, and the threshold of 1000 keeps all five requests unanswered.
  session.tracker.hold_answers_until(1000);
  ASSERT_TRUE(session.initialize());
  for (int id = 1; id <= 5; ++id)
    session.send(call(std::to_string(id), "get_current_user", "{}"));
  // Waiting for all five requests ensures every call is in flight before the input closes.
  session.wait_for_tracker_requests(5);
  session.child.close_input();
  EXPECT_EQ(session.child.wait(), 0);
  EXPECT_EQ(session.child.rest_of_output(), "");
  EXPECT_EQ(mask_times(session.child.rest_of_error()), gave_up_draining_log);
}

// A client that stops reading and then closes its end of the input: the first reply fills the
// pipe and its write blocks for good, yet the program ends once the drain's deadline has passed.
// Three calls of 256 KB, four times what a pipe holds: whichever reply comes first blocks the
// writer, the others wait behind it. The three share a worker, and a call's 10 s also pays for
// the decoding of those before it there: larger or more replies made the last call, under a
// sanitizer on a loaded machine, fail by its timeout.
TEST(Wire, EndsAfterTheDrainWhenTheClientNoLongerReads) {
  // With Output::unread, the child's standard output is never read, so replies stay in the pipe.
  Session session(corvane_e2e::Environment{{"CORVANE_LOG", "platform::mcp::service=info"}},
                  corvane_e2e::ChildProcess::Output::unread);
  // Each reply carries this 256 KB description, four times what the comment above says a pipe
  // holds.
  const std::string description(256 * 1024, 'd');
  session.tracker.on("GET", projects_path)
      .reply(200, R"([{"id":"0-1","shortName":"P","name":"n","description":")" + description +
                      "\"}]");
  // The handshake is sent without reading its reply, because output is never read in this test.
  session.send(initialize_request("0", "2025-11-25"));
  for (int id = 1; id <= 3; ++id)
    session.send(call(std::to_string(id), "list_projects", "{}"));
  // All three calls have reached the tracker before the input closes, so their replies are
  // produced while the writer is already blocked.
  session.wait_for_tracker_requests(3);
  session.child.close_input();
  // The process still exits with status 0 and logs the same drain timeout as the test above.
  EXPECT_EQ(session.child.wait(), 0);
  EXPECT_EQ(mask_times(session.child.rest_of_error()), gave_up_draining_log);
}

}  // namespace
