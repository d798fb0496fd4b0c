#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

#include "platform/mcp/service.hpp"
#include "platform/mcp/transport.hpp"
#include "platform/os/os.hpp"
#include "platform/runtime/runtime.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform::mcp {
namespace {

// The process's standard input and output on two pipes of this test's; `restore` puts the real
// ones back and closes the pipes' ends that stood in for them.
class StdioOnPipes {
 public:
  StdioOnPipes() {
#ifdef _WIN32
    EXPECT_TRUE(CreatePipe(&in_read_, &in_write_, nullptr, 0));
    EXPECT_TRUE(CreatePipe(&out_read_, &out_write_, nullptr, 0));
    saved_in_ = GetStdHandle(STD_INPUT_HANDLE);
    saved_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, in_read_);
    SetStdHandle(STD_OUTPUT_HANDLE, out_write_);
#else
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    saved_in_ = ::dup(STDIN_FILENO);
    saved_out_ = ::dup(STDOUT_FILENO);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[0]);
    ::close(out[1]);
    in_write_ = in[1];
    out_read_ = out[0];
#endif
  }
  ~StdioOnPipes() {
    restore();
    close_input();
#ifdef _WIN32
    CloseHandle(out_read_);
#else
    ::close(out_read_);
#endif
  }

  // Writes all of `bytes` to what the process reads as standard input.
  bool write(const std::string& bytes) {
#ifdef _WIN32
    DWORD written = 0;
    return WriteFile(in_write_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written == bytes.size();
#else
    return ::write(in_write_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
#endif
  }

  // Ends the process's standard input.
  void close_input() {
#ifdef _WIN32
    if (in_write_ != nullptr) CloseHandle(std::exchange(in_write_, nullptr));
#else
    if (in_write_ >= 0) ::close(std::exchange(in_write_, -1));
#endif
  }

  // Reads what the process wrote to standard output until `count` line feeds have arrived or
  // the pipe ends.
  std::string read_lines(int count) {
    std::string got;
    char buf[4096];
    while (count > 0) {
#ifdef _WIN32
      DWORD n = 0;
      if (!ReadFile(out_read_, buf, sizeof buf, &n, nullptr) || n == 0) break;
#else
      const ssize_t n = ::read(out_read_, buf, sizeof buf);
      if (n <= 0) break;
#endif
      for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
        count -= buf[i] == '\n' ? 1 : 0;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Gives the process its own standard input and output back; the pipes' ends that stood in for
  // them close, so the output pipe then ends.
  void restore() {
#ifdef _WIN32
    if (saved_in_ == nullptr) return;
    SetStdHandle(STD_INPUT_HANDLE, std::exchange(saved_in_, nullptr));
    SetStdHandle(STD_OUTPUT_HANDLE, saved_out_);
    CloseHandle(in_read_);
    CloseHandle(out_write_);
#else
    if (saved_in_ < 0) return;
    ::dup2(saved_in_, STDIN_FILENO);
    ::dup2(saved_out_, STDOUT_FILENO);
    ::close(std::exchange(saved_in_, -1));
    ::close(saved_out_);
#endif
  }

 private:
#ifdef _WIN32
  HANDLE in_read_ = nullptr, in_write_ = nullptr, out_read_ = nullptr, out_write_ = nullptr;
  HANDLE saved_in_ = nullptr, saved_out_ = nullptr;
#else
  int in_write_ = -1, out_read_ = -1, saved_in_ = -1, saved_out_ = -1;
#endif
};

// Answers "initialize" and "ping" only.
std::shared_ptr<const Handler> ping_methods() {
  auto methods = std::make_shared<MethodTable>([](const InitializeParams&) {
    return InitializeResult{"2025-11-25", {}, {"ping", "1", std::nullopt}, std::nullopt};
  });
  methods->on(method::ping, [](NoParams) { return EmptyResult{}; });
  return methods;
}

asio::awaitable<std::string> serve_stdio(std::vector<asio::any_io_executor> workers) {
  auto service = co_await serve(workers, ping_methods(), stdio_transport());
  if (!service) co_return to_text(service.error());
  co_await service->wait();
  co_return "ended";
}

TEST(StdioTransport, RepliesWhileAReadOfStdinIsStillPending) {
  os::ignore_sigpipe();
  StdioOnPipes stdio;

  const std::string input =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
      "\n";
  ASSERT_TRUE(stdio.write(input));

  // One worker: if the pending read of stdin held it, the ping's reply could never be written.
  runtime::Runtime runtime(1);
  std::string result;
  std::thread main([&] { result = runtime.run_main(serve_stdio(runtime.executors())); });
  const std::string replies = stdio.read_lines(2);
  stdio.close_input();  // end of input: the service ends
  main.join();
  stdio.restore();
  const std::string rest = stdio.read_lines(1);  // the pipe has ended: nothing more came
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
