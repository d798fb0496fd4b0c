// platform/mcp/stdio_transport.cpp - standard input read ahead on a thread of its own, standard
// output written through a blocking thread.
#include <string>

#include "platform/mcp/transport.hpp"
#include "platform/os/os.hpp"
#include "platform/runtime/blocking.hpp"

namespace platform::mcp {
namespace {

constexpr std::size_t read_buffer_size = 64 * 1024;
// Chunks read but not yet taken by the service; beyond them the reading thread waits, and the
// client's writes then block on the full pipe.
constexpr std::size_t read_ahead_chunks = 4;

using Chunk = std::expected<std::string, std::string>;

bool is_last_chunk(const Chunk& chunk) {
  return !chunk || chunk->empty();
}

class StdioTransport final : public Transport {
 public:
  StdioTransport()
      : input_(
            "corvane-stdin", read_ahead_chunks,
            [buffer = std::string(read_buffer_size, '\0')]() mutable -> Chunk {
              auto n = os::read_stdin(buffer.data(), buffer.size());
              if (!n) return std::unexpected(std::move(n).error());
              return std::string(buffer.data(), *n);
            },
            &is_last_chunk),
        output_("corvane-stdout") {}

  std::string_view name() const override { return "stdio"; }

  asio::awaitable<std::expected<std::string, std::string>> read() override {
    auto chunk = co_await input_.next();
    // After the end of input or a failed read the stream stays at its end.
    if (!chunk) co_return std::string();
    co_return std::move(*chunk);
  }

  asio::awaitable<std::expected<void, std::string>> write(std::string bytes) override {
    // Standard output is written with unbuffered OS calls, so the write is its own flush.
    auto job = [bytes = std::move(bytes)] { return os::write_stdout(bytes); };
    auto done = co_await output_.run(std::move(job));
    co_return done;
  }

  // The given-up write keeps this transport alive to the end of the process: both threads are let
  // go of now, the reader's joined once it has seen the end of input.
  void abandon() override {
    output_.abandon();
    input_.close();
  }

 private:
  runtime::ReadAhead<Chunk> input_;
  runtime::BlockingThread output_;
};

}  // namespace

std::shared_ptr<Transport> stdio_transport() {
  return std::make_shared<StdioTransport>();
}

}  // namespace platform::mcp
