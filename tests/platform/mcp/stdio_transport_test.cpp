#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/mcp/service.hpp"
#include "platform/mcp/transport.hpp"
#include "platform/os/os.hpp"
#include "platform/runtime/runtime.hpp"

#ifndef _WIN32
#include <unistd.h>

namespace platform::mcp {
namespace {

class PingHandler final : public Handler {
 public:
  InitializeResult initialize(InitializeParams) override {
    return InitializeResult{"2025-11-25", {}, "ping", "1", std::nullopt};
  }
  std::expected<RawJson, ErrorData> answer(Request) override { return RawJson{"{}"}; }
  asio::awaitable<CallToolOutcome> call_tool(CallToolParams, RequestContext) override {
    co_return CallToolResult{};
  }
};

asio::awaitable<std::string> serve_stdio(std::vector<asio::any_io_executor> workers) {
  auto service = co_await serve(workers, std::make_shared<PingHandler>(), stdio_transport());
  if (!service) co_return to_text(service.error());
  co_await service->wait();
  co_return "ended";
}

// Reads from `fd` until `count` line feeds have arrived or the pipe ends.
std::string read_lines(int fd, int count) {
  std::string got;
  char buf[4096];
  while (count > 0) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i)
      count -= buf[i] == '\n' ? 1 : 0;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(StdioTransport, RepliesWhileAReadOfStdinIsStillPending) {
  os::ignore_sigpipe();
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const int saved_in = ::dup(STDIN_FILENO), saved_out = ::dup(STDOUT_FILENO);
  ASSERT_EQ(::dup2(in[0], STDIN_FILENO), STDIN_FILENO);
  ASSERT_EQ(::dup2(out[1], STDOUT_FILENO), STDOUT_FILENO);
  ::close(in[0]);
  ::close(out[1]);

  const std::string input =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
      "\n";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));

  // One worker: if the pending read of stdin held it, the ping's reply could never be written.
  runtime::Runtime runtime(1);
  std::string result;
  std::thread main([&] { result = runtime.run_main(serve_stdio(runtime.executors())); });
  const std::string replies = read_lines(out[0], 2);
  ::close(in[1]);  // end of input: the service ends
  main.join();
  ::dup2(saved_in, STDIN_FILENO);
  ::dup2(saved_out, STDOUT_FILENO);
  ::close(saved_in);
  ::close(saved_out);
  const std::string rest = read_lines(out[0], 1);  // the pipe has ended: nothing more came
  ::close(out[0]);
  EXPECT_EQ(replies,
            R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-11-25","capabilities":{},)"
            R"("serverInfo":{"name":"ping","version":"1"}}})"
            "\n"
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  EXPECT_EQ(result, "ended");
  EXPECT_EQ(rest, "");
}

}  // namespace
}  // namespace platform::mcp
#endif
