/*
 * Publishes one process-wide Config through an atomic pointer and routes each event through it:
 * emit loads the pointer, drops events the filter rejects, formats the line into a per-thread
 * buffer and hands it to the sink.
 */
#include "platform/log/log.hpp"

#include <atomic>
#include <string>
#include <utility>

#include "platform/log/install.hpp"
#include "platform/log/installed.hpp"
#include "platform/os/os.hpp"

namespace platform::log {

std::atomic<const Config*> detail::installed{nullptr};

using detail::installed;

std::expected<void, std::string> install(Config config) {
  // Defaults are filled in before the Config is published, so emit can call the sink and the clock
  // without checking them.
  if (!config.sink) config.sink = [](std::string_view line) { platform::os::write_stderr(line); };
  if (!config.clock) config.clock = system_time;
  auto* fresh = new Config(std::move(config));
  const Config* expected = nullptr;
  // Only the first caller swaps null for its Config; the release half makes the fully built Config
  // visible to emitters that load it with acquire.
  if (!installed.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
    delete fresh;
    return std::unexpected(std::string("a log is already installed"));
  }
  return {};
}

std::optional<Timestamp> system_time() {
  return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

bool enabled(Level level, std::string_view target) {
  const Config* config = installed.load(std::memory_order_acquire);
  return config != nullptr && config->filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields, const Span* span) {
  const Config* config = installed.load(std::memory_order_acquire);
  if (config == nullptr || !config->filter.enabled(level, target)) return;
  // One buffer per thread, reused, so that a line costs no allocation once it has grown.
  thread_local std::string line;
  line.clear();
  append_line(line, Event{level, target, message, fields, span}, config->clock(), config->colour,
              config->filter);
  config->sink(line);
}

}  // namespace platform::log
