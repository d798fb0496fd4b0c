// tallis/errors.hpp - why a request to the tracker failed, and what every client call returns on
// failure.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/http/error.hpp"
#include "platform/json/reader.hpp"

namespace tallis {

/// Why one HTTP request failed: the request URL as composed (base URL followed by path and query),
/// not the form the HTTP client parsed, and the kind of failure with what that kind carries.
/// `to_text()` gives the exact text callers show.
struct RequestError {
  /// An answer whose status is outside 200 to 299, with the whole response body as text.
  struct HttpStatus {
    std::uint16_t status = 0;
    std::string body;
    friend bool operator==(const HttpStatus&, const HttpStatus&) = default;
  };
  /// A body that does not read as the expected JSON: the reader's error with its position.
  struct Decode {
    platform::json::ReadError error;
    friend bool operator==(const Decode&, const Decode&) = default;
  };
  /// A request that could not be built or sent, or whose successful answer could not be read.
  struct Transport {
    platform::http::Error error;
    friend bool operator==(const Transport&, const Transport&) = default;
  };
  /// A page of a paged collection whose body equals the page before it: the tracker ignored
  /// "$skip", so paging would never end.
  struct RepeatedPage {
    friend bool operator==(const RepeatedPage&, const RepeatedPage&) = default;
  };
  using Kind = std::variant<HttpStatus, Decode, Transport, RepeatedPage>;

  std::string url;
  Kind kind;

  /// An HttpStatus failure of the request to `url`.
  [[nodiscard]] static RequestError http_status_error(std::string url, std::uint16_t status,
                                                      std::string body) {
    return {std::move(url), HttpStatus{status, std::move(body)}};
  }
  /// A Decode failure of the request to `url`.
  [[nodiscard]] static RequestError decode_error(std::string url, platform::json::ReadError error) {
    return {std::move(url), Decode{std::move(error)}};
  }
  /// A Transport failure of the request to `url`.
  [[nodiscard]] static RequestError transport_error(std::string url, platform::http::Error error) {
    return {std::move(url), Transport{std::move(error)}};
  }
  /// A RepeatedPage failure of the page at `url`.
  [[nodiscard]] static RequestError repeated_page_error(std::string url) {
    return {std::move(url), RepeatedPage{}};
  }
  friend bool operator==(const RequestError&, const RequestError&) = default;
};

/// "HTTP {status} from {url}: {body}", "decode response from {url}: {reader text}",
/// "transport error to {url}: {HTTP client text}" or "repeated page from {url}: the tracker
/// ignored $skip", every URL with its password shown as "***"; never fails.
[[nodiscard]] std::string to_text(const RequestError& error);

/// The failure of a client call: a request that failed (its `RequestError` unchanged), an agile
/// board that no board's name matches, or a ready message such as a failed check of an argument.
struct ClientError {
  /// No board's name equals `name`, exactly as the caller gave it.
  struct BoardNotFound {
    std::string name;
    friend bool operator==(const BoardNotFound&, const BoardNotFound&) = default;
  };
  /// A ready message text, shown as it is.
  struct Message {
    std::string text;
    friend bool operator==(const Message&, const Message&) = default;
  };
  using Kind = std::variant<RequestError, BoardNotFound, Message>;

  /// Wraps a request failure unchanged.
  explicit ClientError(RequestError error) : kind(std::move(error)) {}
  /// A BoardNotFound failure for `name`.
  [[nodiscard]] static ClientError board_not_found(std::string name) {
    return ClientError(Kind(BoardNotFound{std::move(name)}));
  }
  /// A Message failure showing `text`.
  [[nodiscard]] static ClientError message(std::string text) {
    return ClientError(Kind(Message{std::move(text)}));
  }

  Kind kind;
  friend bool operator==(const ClientError&, const ClientError&) = default;

 private:
  explicit ClientError(Kind k) : kind(std::move(k)) {}
};

/// The text of the wrapped RequestError unchanged, "board '{name}' not found", or the message.
[[nodiscard]] std::string to_text(const ClientError& error);

/// The result of every client call.
template <class T>
using ClientResult = std::expected<T, ClientError>;

/// A request's result passed on as a client call's result: the value as it is, or the request
/// failure wrapped unchanged.
template <class T>
[[nodiscard]] ClientResult<T> client_result(std::expected<T, RequestError> result) {
  if (!result) return std::unexpected(ClientError(std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace tallis
