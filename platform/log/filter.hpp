// platform/log/filter.hpp - which events pass: directives of target prefixes and maximum levels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/log.hpp"
#include "platform/os/os.hpp"

namespace platform::log {

/// The most verbose level a directive lets through; `off` lets nothing through.
enum class LevelFilter : std::uint8_t { off, error, warn, info, debug, trace };

/// One directive: events whose target begins with `target` (every target when it is empty) pass
/// up to `level`.
struct Directive {
  std::string target;
  LevelFilter level = LevelFilter::off;
  friend bool operator==(const Directive&, const Directive&) = default;
};

/// A set of directives. For an event, the directive with the longest target that the event's
/// target begins with decides (the later one among equals); a target-less directive decides for
/// targets no other directive matches; with no matching directive nothing passes.
class Filter {
 public:
  /// No directives: nothing passes.
  Filter() = default;
  explicit Filter(std::vector<Directive> directives);

  /// Parses a comma-separated list, dropping empty pieces; each piece is `target=level` or a bare
  /// level, levels being off, error, warn, info, debug, trace in any case, or 0 to 5. Nullopt when
  /// any piece is neither, so that no part of a bad list is used.
  [[nodiscard]] static std::optional<Filter> parse(std::string_view text);

  /// Whether an event of `level` from `target` passes; cheap and allocation-free.
  [[nodiscard]] bool enabled(Level level, std::string_view target) const;

  [[nodiscard]] const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
  // The most verbose level of any directive, to turn most disabled events away at once.
  LevelFilter most_verbose_ = LevelFilter::off;
};

/// The filter used when the configured one is missing or bad: "corvane=info".
[[nodiscard]] Filter fallback_filter();

/// The filter chosen from the environment, and whether it is the fallback.
struct FilterChoice {
  Filter filter;
  bool fell_back = false;
};

/// The filter for the state of the filter variable: the fallback when it is not set, not valid
/// text or does not parse; no directives (silence) when it is empty; else the parsed directives.
[[nodiscard]] FilterChoice filter_from_env(const platform::os::EnvValue& variable);

/// The name of the environment variable that holds the filter.
inline constexpr std::string_view filter_variable = "CORVANE_LOG";

}  // namespace platform::log
