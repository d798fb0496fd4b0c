// src/startup.cpp - configuration from the environment, start-up errors and their report.
#include "src/startup.hpp"

#include <utility>

#include "platform/url/url.hpp"

namespace corvane {

namespace os = platform::os;

namespace {

// Appends `text`, putting `indent` after every line feed inside it.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
}

std::string right_aligned(std::size_t number, std::size_t width) {
  std::string digits = std::to_string(number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

std::expected<std::string, StartupError> required(const EnvLookup& env, std::string_view name,
                                                  Echo echo) {
  os::EnvValue variable = env(name);
  if (variable.state == os::EnvValue::State::value) return std::move(variable.value);
  return std::unexpected(StartupError{std::string(name) + " environment variable is required",
                                      {env_error_text(variable, echo)}});
}

}  // namespace

std::string error_report(const StartupError& error) {
  std::string out = "Error: " + error.text;
  if (!error.causes.empty()) {
    out += "\n\nCaused by:";
    const bool numbered = error.causes.size() > 1;
    for (std::size_t i = 0; i < error.causes.size(); ++i) {
      out += '\n';
      if (numbered) {
        out += right_aligned(i, 5) + ": ";
        append_indented(out, error.causes[i], "       ");
      } else {
        out += "    ";
        append_indented(out, error.causes[i], "    ");
      }
    }
  }
  out += '\n';
  return out;
}

std::string env_error_text(const os::EnvValue& variable, Echo echo) {
  switch (variable.state) {
    case os::EnvValue::State::not_set:
      return "environment variable not found";
    case os::EnvValue::State::not_unicode:
      if (echo == Echo::hidden) return "environment variable was not valid unicode";
      // The rendering is quoted, so it never parses: its credentials are masked whole.
      return "environment variable was not valid unicode: " +
             platform::url::redact_password(variable.debug);
    case os::EnvValue::State::value:
      break;
  }
  return {};
}

bool colour_from_env(const os::EnvValue& no_color) {
  return no_color.state != os::EnvValue::State::value || no_color.value.empty();
}

std::expected<TrackerConfig, StartupError> read_tracker_config(const EnvLookup& env) {
  auto base_url = required(env, "YOUTRACK_BASE_URL", Echo::url);
  if (!base_url) return std::unexpected(std::move(base_url).error());
  // Only the check matters: the text as configured goes on.
  if (auto parsed = platform::url::parse(*base_url); !parsed) {
    return std::unexpected(StartupError{
        "YOUTRACK_BASE_URL is not a valid URL: " + platform::url::redact_password(*base_url),
        {platform::url::to_text(parsed.error())}});
  }
  auto token = required(env, "YOUTRACK_TOKEN", Echo::hidden);
  if (!token) return std::unexpected(std::move(token).error());
  return TrackerConfig{std::move(*base_url), std::move(*token)};
}

}  // namespace corvane
