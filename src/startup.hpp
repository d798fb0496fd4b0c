// src/startup.hpp - configuration from the environment, start-up errors and their report.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os.hpp"

namespace corvane {

/// Why the program could not start or serve: a message and the chain of its causes, outermost
/// first. Printed only by `main`.
struct StartupError {
  std::string text;
  std::vector<std::string> causes;
};

/// "Error: {text}", then, with causes, a blank line, "Caused by:" and one line per cause (four
/// spaces and the text for one cause; the number right-aligned in five characters and ": " for
/// several, further lines of a cause indented to match), then a line feed.
[[nodiscard]] std::string error_report(const StartupError& error);

/// What the cause of a variable that is not valid text shows of the value.
enum class Echo : std::uint8_t {
  url,     // its debug rendering, any password in it shown as "***"
  hidden,  // nothing: the value is a secret
};

/// The cause of a failed variable look-up: "environment variable not found", or "environment
/// variable was not valid unicode" followed, with `Echo::url`, by ": " and the value's debug
/// rendering; empty for a set value.
[[nodiscard]] std::string env_error_text(const platform::os::EnvValue& variable, Echo echo);

/// Whether log lines are coloured: true unless `no_color` is set to a non-empty valid text.
[[nodiscard]] bool colour_from_env(const platform::os::EnvValue& no_color);

/// What the program needs from the environment to reach the tracker.
struct TrackerConfig {
  std::string base_url;  // exactly as configured
  std::string token;
};

/// A variable look-up, `platform::os::get_env` in the program.
using EnvLookup = std::function<platform::os::EnvValue(std::string_view name)>;

/// Reads "YOUTRACK_BASE_URL", checks that it parses as an absolute WHATWG URL, then reads
/// "YOUTRACK_TOKEN"; the first failure wins: "{NAME} environment variable is required" with the
/// look-up's cause (which never shows the token), or "YOUTRACK_BASE_URL is not a valid URL:
/// {value}" with the parser's message. Each URL in a text has its password shown as "***".
[[nodiscard]] std::expected<TrackerConfig, StartupError> read_tracker_config(const EnvLookup& env);

}  // namespace corvane
