// src/main.cpp - the process entry: runtime, log, configuration, and MCP served on stdio.
#include <asio.hpp>
#include <expected>
#include <memory>
#include <utility>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/log/filter.hpp"
#include "platform/log/install.hpp"
#include "platform/log/log.hpp"
#include "platform/mcp/service.hpp"
#include "platform/mcp/transport.hpp"
#include "platform/os/os.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/url/url.hpp"
#include "src/catalogue.hpp"
#include "src/server.hpp"
#include "src/startup.hpp"
#include "tallis/client.hpp"

namespace {

namespace os = platform::os;
namespace log = platform::log;
using corvane::StartupError;

asio::awaitable<std::expected<void, StartupError>> async_main(
    std::vector<asio::any_io_executor> workers) {
  const bool colour = corvane::colour_from_env(os::get_env("NO_COLOR"));
  log::FilterChoice filter = log::filter_from_env(os::get_env(log::filter_variable));
  if (auto installed = log::install(log::Config{std::move(filter.filter), colour, {}, {}});
      !installed) {
    platform::runtime::fatal(installed.error());
  }

  auto config =
      corvane::read_tracker_config([](std::string_view name) { return os::get_env(name); });
  if (!config) co_return std::unexpected(std::move(config).error());
  // The base URL goes to the client as configured; the log shows it without its password.
  log::emit(log::Level::info, "corvane", "starting corvane on stdio",
            {log::display("instance", platform::url::redact_password(config->base_url))});

  // What needs no client comes first: the client starts loading libcurl on a thread of its own,
  // and while a library is being loaded no thread can be started (the threads of standard input
  // and output), and memory is slower to come by (the catalogue).
  auto transport = platform::mcp::stdio_transport();
  auto catalogue = corvane::build_tool_catalogue();
  auto client = std::make_shared<const tallis::TrackerClient>(
      workers.front(), std::move(config->base_url), std::move(config->token));
  auto methods = corvane::method_table(
      std::make_shared<const corvane::TrackerServer>(std::move(client), std::move(catalogue)));

  // No request after the handshake is read before libcurl is loaded and set up; a libcurl that
  // cannot be, stops the program before any is.
  platform::mcp::ServeOptions options;
  options.before_requests = [] { return platform::http::transport_ready(); };
  // Named, not a temporary inside the co_await: g++ 12 may destroy such a temporary twice.
  auto service = co_await platform::mcp::serve(std::move(workers), std::move(methods),
                                               std::move(transport), std::move(options));
  if (!service) co_return std::unexpected(StartupError{to_text(service.error()), {}});
  // However the service ends (input closed or unreadable), serving has succeeded.
  co_await service->wait();
  co_return std::expected<void, StartupError>{};
}

}  // namespace

int main() {
  os::set_current_thread_name("main");
  os::set_binary_stdio();
  os::ignore_sigpipe();
  platform::runtime::Runtime runtime(platform::runtime::worker_count_from_environment());
  auto outcome = runtime.run_main(async_main(runtime.executors()));
  if (!outcome) {
    os::write_stderr(corvane::error_report(outcome.error()));
    return 1;
  }
  return 0;
}
