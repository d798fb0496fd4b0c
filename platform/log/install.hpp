// platform/log/install.hpp - the process-wide log set-up: filter, colour, sink and clock.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log/filter.hpp"
#include "platform/log/format.hpp"

namespace platform::log {

/// Receives each finished line, line feed included; called from the emitting thread.
using Sink = std::function<void(std::string_view line)>;
/// The current time, or nullopt when the clock cannot be read.
using Clock = std::function<std::optional<Timestamp>()>;

/// What `install` sets up; an empty sink writes to standard error, an empty clock reads the
/// system clock.
struct Config {
  Filter filter;
  bool colour = true;
  Sink sink;
  Clock clock;
};

/// Installs the log for the rest of the process; before this, `emit` does nothing. Fails with
/// "a log is already installed" on every call after the first.
[[nodiscard]] std::expected<void, std::string> install(Config config);

/// The system clock truncated to microseconds.
[[nodiscard]] std::optional<Timestamp> system_time();

}  // namespace platform::log
