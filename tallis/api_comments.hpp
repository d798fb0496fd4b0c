// tallis/api_comments.hpp - comment calls: adding a comment to an issue.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "tallis/client.hpp"
#include "tallis/errors.hpp"

namespace tallis {

/// Posts a comment with the text as given (an empty text is sent); any 2xx answer is success;
/// fails with the request error.
asio::awaitable<ClientResult<void>> add_comment(const TrackerClient& client, std::string issue_id,
                                                std::string text);

}  // namespace tallis
