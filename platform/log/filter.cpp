/*
 * Parses a comma-separated filter text into directives and decides for each event whether it
 * passes. The Filter constructor records the most verbose directive level, so enabled can reject
 * most events before it searches for the longest matching target prefix. filter_from_env chooses
 * between the parsed filter and the fallback.
 */
#include "platform/log/filter.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace platform::log {
namespace {

// Level runs from trace (0) to error (4), LevelFilter from off (0) through error (1) to trace (5).
LevelFilter verbosity(Level level) {
  // Reverses the order and shifts it by one so both sides compare as filters: trace (0) becomes 5,
  // info (2) becomes 3 and error (4) becomes 1.
  return static_cast<LevelFilter>(5 - static_cast<int>(level));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only `a` is folded, so `b` must already be lower-case, as every level name is.
    const char lower = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (lower != b[i]) return false;
  }
  return true;
}

std::optional<LevelFilter> parse_level(std::string_view text) {
  static constexpr std::array<std::string_view, 6> names = {"off",  "error", "warn",
                                                            "info", "debug", "trace"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (equals_ignoring_ascii_case(text, names[i])) return static_cast<LevelFilter>(i);
  }
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') {
    return static_cast<LevelFilter>(text[0] - '0');
  }
  return std::nullopt;
}

std::optional<Directive> parse_directive(std::string_view piece) {
  const std::size_t equals = piece.find('=');
  if (equals == std::string_view::npos) {
    const auto level = parse_level(piece);
    if (!level) return std::nullopt;
    return Directive{"", *level};
  }
  const std::string_view target = piece.substr(0, equals);
  const auto level = parse_level(piece.substr(equals + 1));
  // Rejects an empty target such as "=info" and an empty or unknown level such as "net=".
  if (target.empty() || !level) return std::nullopt;
  return Directive{std::string(target), *level};
}

}  // namespace

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {
  for (const Directive& directive : directives_) {
    most_verbose_ = std::max(most_verbose_, directive.level);
  }
}

std::optional<Filter> Filter::parse(std::string_view text) {
  std::vector<Directive> directives;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    // Skips the empty pieces in "a=info,,b=warn" or after a trailing comma; an empty text gives no
    // directives, so nothing passes.
    if (!piece.empty()) {
      auto directive = parse_directive(piece);
      if (!directive) return std::nullopt;
      directives.push_back(std::move(*directive));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return Filter(std::move(directives));
}

bool Filter::enabled(Level level, std::string_view target) const {
  const LevelFilter wanted = verbosity(level);
  if (wanted > most_verbose_) return false;
  const Directive* decider = nullptr;
  for (const Directive& directive : directives_) {
    if (!target.starts_with(directive.target)) continue;
    // An empty target matches every event, and the >= lets a later directive of equal length win.
    // With corvane=info and corvane::net=debug, a debug event from corvane::net::tcp is decided by
    // the second directive and passes (4 <= 4).
    if (decider == nullptr || directive.target.size() >= decider->target.size()) {
      decider = &directive;
    }
  }
  return decider != nullptr && wanted <= decider->level;
}

Filter fallback_filter() {
  return Filter({Directive{"corvane", LevelFilter::info}});
}

FilterChoice filter_from_env(const platform::os::EnvValue& variable) {
  if (variable.state == platform::os::EnvValue::State::value) {
    auto parsed = Filter::parse(variable.value);
    if (parsed) return FilterChoice{std::move(*parsed), false};
  }
  return FilterChoice{fallback_filter(), true};
}

}  // namespace platform::log
