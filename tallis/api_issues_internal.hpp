// tallis/api_issues_internal.hpp - the issue path shared by the issue calls.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tallis/client_error.hpp"

namespace tallis {

/// "/api/issues/{issue_id}{rest}" with the id as one percent-encoded path segment; fails as
/// `path_segment` does for the argument "issue_id" (an empty id, "." or "..").
[[nodiscard]] std::expected<std::string, ClientError> issue_path(std::string_view issue_id,
                                                                 std::string_view rest);

}  // namespace tallis
