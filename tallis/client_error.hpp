// tallis/client_error.hpp - what every tracker client call returns on failure.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "tallis/client.hpp"

namespace tallis {

/// The failure of a client call: a request that failed (its `RequestError` unchanged), an agile
/// board that no board's name matches, or a ready message such as a failed check of an argument.
/// Only the field of the error's kind is meaningful.
struct ClientError {
  enum class Kind : std::uint8_t { request, board_not_found, message };
  Kind kind = Kind::message;
  RequestError request;  // request: the failed request
  std::string text;      // board_not_found: the board name as given; message: the message

  ClientError() = default;
  /// Wraps a request failure; implicit, so a RequestError can be passed on where a ClientError
  /// is expected.
  ClientError(RequestError error) : kind(Kind::request), request(std::move(error)) {}

  /// A board named `name` (exactly as the caller gave it) does not exist.
  [[nodiscard]] static ClientError board_not_found(std::string name);
  /// A ready message text, shown as it is.
  [[nodiscard]] static ClientError message(std::string text);
};

/// The text of the wrapped RequestError unchanged, "board '{name}' not found", or the message.
[[nodiscard]] std::string to_text(const ClientError& error);

/// The result of every client call.
template <class T>
using ClientResult = std::expected<T, ClientError>;

}  // namespace tallis
