// platform/mcp/stdio_transport.cpp - standard input and output through blocking threads.
#include <string>

#include "platform/mcp/transport.hpp"
#include "platform/os/os.hpp"
#include "platform/runtime/blocking.hpp"

namespace platform::mcp {
namespace {

constexpr std::size_t read_buffer_size = 64 * 1024;

class StdioTransport final : public Transport {
 public:
  StdioTransport() : input_("corvane-stdin"), output_("corvane-stdout") {}

  std::string_view name() const override { return "stdio"; }

  asio::awaitable<std::expected<std::string, std::string>> read() override {
    auto job = []() -> std::expected<std::string, std::string> {
      std::string buffer(read_buffer_size, '\0');
      auto n = os::read_stdin(buffer.data(), buffer.size());
      if (!n) return std::unexpected(std::move(n).error());
      buffer.resize(*n);
      return buffer;
    };
    auto bytes = co_await input_.run(std::move(job));
    co_return bytes;
  }

  asio::awaitable<std::expected<void, std::string>> write(std::string bytes) override {
    // Standard output is written with unbuffered OS calls, so the write is its own flush.
    auto job = [bytes = std::move(bytes)] { return os::write_stdout(bytes); };
    auto done = co_await output_.run(std::move(job));
    co_return done;
  }

 private:
  runtime::BlockingThread input_;
  runtime::BlockingThread output_;
};

}  // namespace

std::shared_ptr<Transport> stdio_transport() {
  return std::make_shared<StdioTransport>();
}

}  // namespace platform::mcp
