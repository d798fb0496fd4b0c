// fuzz/log_filter.cpp - the log filter's directive list: a parsed filter written back as
// directives parses to the same directives, and its decisions match the plain longest-prefix rule.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.hpp"
#include "platform/log/filter.hpp"
#include "platform/log/log.hpp"
#include "platform/os/os.hpp"

namespace {

namespace log = platform::log;
using corvane::fuzz::check;

constexpr std::array<std::string_view, 6> level_names = {"off",  "error", "warn",
                                                         "info", "debug", "trace"};
constexpr std::array<log::Level, 5> levels = {
    log::Level::trace, log::Level::debug, log::Level::info, log::Level::warn, log::Level::error};

// The decision spelled out: the longest matching target wins, the later one among equals.
bool reference_enabled(const std::vector<log::Directive>& directives, log::Level level,
                       std::string_view target) {
  const log::Directive* decider = nullptr;
  for (const log::Directive& d : directives) {
    if (target.starts_with(d.target) &&
        (decider == nullptr || d.target.size() >= decider->target.size()))
      decider = &d;
  }
  const int wanted = 5 - static_cast<int>(level);
  return decider != nullptr && wanted <= static_cast<int>(decider->level);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto filter = log::Filter::parse(text);

  const platform::os::EnvValue variable{platform::os::EnvValue::State::value, std::string(text),
                                        ""};
  const log::FilterChoice choice = log::filter_from_env(variable);
  check(choice.fell_back == !filter.has_value(), "the environment choice disagrees with parse");
  if (!filter) return 0;
  check(choice.filter.directives() == filter->directives(), "the environment filter differs");

  std::string written;
  for (const log::Directive& d : filter->directives()) {
    check(d.target.find(',') == std::string::npos, "a target holds a comma");
    if (!written.empty()) written += ',';
    if (!d.target.empty()) written += d.target + "=";
    written += level_names[static_cast<std::size_t>(d.level)];
  }
  auto again = log::Filter::parse(written);
  check(again.has_value(), "written directives do not parse");
  check(again->directives() == filter->directives(), "written directives parse differently");

  // Event targets: the first directives' targets, one byte shorter and one byte longer, and a
  // few fixed ones (bounded, so that long lists stay fast).
  std::vector<std::string> targets = {"", "corvane", "tallis::client", "rmcp::service"};
  const std::size_t sampled = std::min<std::size_t>(filter->directives().size(), 16);
  for (std::size_t i = 0; i < sampled; ++i) {
    const log::Directive& d = filter->directives()[i];
    targets.push_back(d.target);
    targets.push_back(d.target + ":");
    if (!d.target.empty()) targets.push_back(d.target.substr(0, d.target.size() - 1));
  }
  for (const std::string& target : targets) {
    for (log::Level level : levels) {
      check(
          filter->enabled(level, target) == reference_enabled(filter->directives(), level, target),
          "the filter's decision differs from the longest-prefix rule");
    }
  }
  return 0;
}
