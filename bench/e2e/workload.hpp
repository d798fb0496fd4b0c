// bench/e2e/workload.hpp - the two measured tool calls: their tracker requests and answers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench_e2e {

/// How many issues the search answer holds, and so how many ids `issue_id` cycles through.
inline constexpr std::size_t issue_count = 100;

/// The query text of every measured `search_issues` call, as the tool receives it.
inline constexpr std::string_view search_query = "project: PROJ #Unresolved";

/// The token the measured processes send as a bearer token.
inline constexpr std::string_view token = "perm:YmVuY2g=.ZTJl.c2VjcmV0LXRva2VuLWZvci1iZW5jaA";

/// The readable id of issue `n` (cycled modulo `issue_count`): "PROJ-1" for 0.
[[nodiscard]] std::string issue_id(std::size_t n);

/// The five request targets of one issue detail, in the order they are sent.
[[nodiscard]] std::vector<std::string> detail_targets(std::string_view id);

/// The request target of the search for `search_query`.
[[nodiscard]] std::string search_target();

/// The request target of the sprints of one issue found by the search.
[[nodiscard]] std::string search_sprints_target(std::string_view id);

/// Every request target the fake tracker answers, each with its JSON body: the detail of every
/// issue, the search, and the sprints of every issue found.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> tracker_answers();

}  // namespace bench_e2e
