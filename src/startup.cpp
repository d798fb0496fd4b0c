// src/startup.cpp - configuration from the environment, start-up errors and their report.
#include "src/startup.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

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

// The debug rendering of a value that is not valid text, any password of the URL it holds shown
// as "***". The mask is found in the value that the rendering stands for: each escape is read back
// as its character (an invalid byte or a surrogate as one byte from 0x80 up, which no URL
// delimiter is), and the masked bytes are cut out of the rendering, escapes and all.
std::string redacted_debug(std::string_view debug) {
  if (debug.size() < 2 || debug.front() != '"' || debug.back() != '"') {
    return platform::url::redact_password(debug);
  }
  const std::string_view inner = debug.substr(1, debug.size() - 2);
  std::string value;
  std::vector<std::size_t> starts;  // where each byte of `value` begins in `inner`
  for (std::size_t i = 0; i < inner.size();) {
    starts.push_back(i);
    if (inner[i] != '\\' || i + 1 == inner.size()) {
      value += inner[i++];
      continue;
    }
    const char escape = inner[i + 1];
    i += 2;
    switch (escape) {
      case '0':
        value += '\0';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case 'n':
        value += '\n';
        break;
      case 'x':  // \xFF: a byte of an invalid sequence
        value += '\x80';
        i = std::min(i + 2, inner.size());
        break;
      case 'u': {  // \u{7f}: a control character; \u{d800}: an unpaired surrogate
        const std::size_t close = std::min(inner.find('}', i), inner.size());
        std::uint32_t code = 0x80;
        if (i < close) std::from_chars(inner.data() + i + 1, inner.data() + close, code, 16);
        value += code < 0x80 ? static_cast<char>(code) : '\x80';
        i = std::min(close + 1, inner.size());
        break;
      }
      default:  // \" and \\ stand for themselves
        value += escape;
        break;
    }
  }
  starts.push_back(inner.size());
  const auto mask = platform::url::password_mask(value);
  if (!mask) return std::string(debug);
  return std::string(debug.substr(0, 1 + starts[mask->begin])) + "***" +
         std::string(debug.substr(1 + starts[mask->end]));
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
      return "environment variable was not valid unicode: " + redacted_debug(variable.debug);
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
