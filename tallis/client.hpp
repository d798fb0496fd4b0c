// tallis/client.hpp - the tracker client handle and its transport.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/http/client.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace tallis {

/// Why one HTTP request failed; `to_text()` gives the exact text callers show. `url` is always the
/// request URL as composed (base URL followed by path and query), not the form the HTTP client
/// parsed. Only the fields of the error's kind are meaningful.
struct RequestError {
  enum class Kind : std::uint8_t { http_status, decode, transport, repeated_page };
  Kind kind = Kind::transport;
  std::string url;
  std::string body;                      // http_status: the whole response body as text
  std::uint16_t status = 0;              // http_status: the status code
  platform::json::ReadError read_error;  // decode: the JSON reader's error with its position
  platform::http::Error http_error;      // transport: the HTTP client's failure kind and URL

  /// An answer whose status is outside 200 to 299.
  [[nodiscard]] static RequestError http_status_error(std::string url, std::uint16_t status,
                                                      std::string body);
  /// A body that does not read as the expected JSON.
  [[nodiscard]] static RequestError decode_error(std::string url, platform::json::ReadError error);
  /// A request that could not be built or sent, or whose successful answer could not be read.
  [[nodiscard]] static RequestError transport_error(std::string url, platform::http::Error error);
  /// A page of a paged collection whose body equals the page before it: the tracker ignored
  /// "$skip", so paging would never end.
  [[nodiscard]] static RequestError repeated_page_error(std::string url);
};

/// "HTTP {status} from {url}: {body}", "decode response from {url}: {reader text}",
/// "transport error to {url}: {HTTP client text}" or "repeated page from {url}: the tracker
/// ignored $skip", every URL with its password shown as "***"; never fails.
[[nodiscard]] std::string to_text(const RequestError& error);

/// A percent-encoded text: either a view of the input (nothing needed encoding, so nothing was
/// copied) or an owned encoded copy. A view stays valid only as long as the encoded input does.
class Encoded {
 public:
  explicit Encoded(std::string_view unchanged) : text_(unchanged) {}
  explicit Encoded(std::string encoded) : text_(std::move(encoded)) {}

  /// The encoded text.
  [[nodiscard]] std::string_view view() const {
    if (const auto* owned = std::get_if<std::string>(&text_)) return *owned;
    return std::get<std::string_view>(text_);
  }
  operator std::string_view() const { return view(); }
  /// Whether the input was handed back unchanged, without a copy.
  [[nodiscard]] bool is_unchanged() const { return text_.index() == 0; }

  friend std::string operator+(std::string lhs, const Encoded& rhs) {
    lhs += rhs.view();
    return lhs;
  }
  friend bool operator==(const Encoded& lhs, std::string_view rhs) { return lhs.view() == rhs; }

 private:
  std::variant<std::string_view, std::string> text_;
};

/// Percent-encodes the UTF-8 bytes of `text` for a URL path segment or query value: A-Z a-z 0-9
/// "-" "." "_" "~" stay, every other byte becomes "%" and two upper-case hex digits ("+" -> %2B,
/// " " -> %20, "ü" -> %C3%BC). Returns a view of `text` itself when nothing needs encoding.
[[nodiscard]] Encoded percent_encode(std::string_view text);

/// A value read from a response body, with the body it was read from.
template <class T>
struct WithBody {
  T value;
  std::string body;
};

/// Test-only settings of a `TrackerClient`; the program uses the defaults.
struct TrackerClientOptions {
  std::string extra_root_pem;  // more trusted root certificates (PEM), for test servers
};

/// The tracker client handle: base URL, token and the HTTP client with its connection pool.
/// Read-only after construction and shared by every call from any thread; the HTTP client it owns
/// is safe for concurrent use. Every request sends "authorization: Bearer {token}" (marked
/// sensitive) and "accept: application/json".
class TrackerClient {
 public:
  /// Creates the HTTP client on `executor` with a 10 s total timeout per request and strips every
  /// trailing "/" from `base_url`. An HTTP client that cannot be created is a fatal error: the
  /// process writes the message and stops.
  TrackerClient(asio::any_io_executor executor, std::string base_url, std::string token,
                TrackerClientOptions options = {});

  /// The base URL without trailing slashes; request URLs are this followed by the path.
  [[nodiscard]] const std::string& base_url() const { return base_url_; }

  /// GETs `url` (a full URL) with up to three attempts: after a send failure or a status 500 to
  /// 599 it waits 200 ms, then 800 ms, emitting the DEBUG event "retrying GET" (target
  /// `tallis::client`, fields `url`, its password shown as "***", and `attempt` 1 or 2) after each
  /// wait. A 2xx answer gives its
  /// body; an unreadable 2xx body is a transport error at once; any other status fails at once
  /// with the body as text. After three failures the last one is returned.
  [[nodiscard]] asio::awaitable<std::expected<std::string, RequestError>> get_with_retry(
      std::string url) const;

  /// GETs base URL + `path` (which starts with "/api/") through `get_with_retry` and reads the
  /// body as one JSON value into T; a body that does not read is a decode error with the reader's
  /// position.
  template <class T>
  [[nodiscard]] asio::awaitable<std::expected<T, RequestError>> get_json(std::string path) const;

  /// As `get_json`, and hands back the body bytes beside the value they were read into.
  template <class T>
  [[nodiscard]] asio::awaitable<std::expected<WithBody<T>, RequestError>> get_json_with_body(
      std::string path) const;

  /// POSTs `body` written compactly (with "content-type: application/json") to base URL + `path`
  /// once; a 2xx answer is success whatever its body, anything else fails.
  [[nodiscard]] asio::awaitable<std::expected<void, RequestError>> post_json(
      std::string path, platform::json::Value body) const;

  /// As `post_json`, then reads the 2xx answer's body as one JSON value into T.
  template <class T>
  [[nodiscard]] asio::awaitable<std::expected<T, RequestError>> post_json_as(
      std::string path, platform::json::Value body) const;

  /// Sends a DELETE without body to base URL + `path` once; a 2xx answer is success whatever its
  /// body, anything else fails.
  [[nodiscard]] asio::awaitable<std::expected<void, RequestError>> delete_request(
      std::string path) const;

 private:
  // A request with the authorization and accept headers, and content-type when it has a body.
  [[nodiscard]] platform::http::Request make_request(std::string method, std::string url,
                                                     std::optional<std::string> body) const;

  // One request sent once; a 2xx answer gives its body, everything else a RequestError.
  [[nodiscard]] asio::awaitable<std::expected<std::string, RequestError>> send_once(
      std::string method, std::string url, std::optional<std::string> body) const;

  template <class T>
  [[nodiscard]] static std::expected<T, RequestError> decode(std::string url,
                                                             std::string_view body);

  std::string base_url_;
  std::string token_;
  // The authorization header's value, "Bearer " and the token, made once.
  std::string authorization_;
  std::shared_ptr<platform::http::Client> http_;
};

template <class T>
std::expected<T, RequestError> TrackerClient::decode(std::string url, std::string_view body) {
  auto value = platform::json::from_text<T>(body);
  if (!value) {
    return std::unexpected(RequestError::decode_error(std::move(url), std::move(value).error()));
  }
  return std::move(*value);
}

template <class T>
asio::awaitable<std::expected<T, RequestError>> TrackerClient::get_json(std::string path) const {
  auto read = co_await get_json_with_body<T>(std::move(path));
  if (!read) co_return std::unexpected(std::move(read).error());
  co_return std::move(read->value);
}

template <class T>
asio::awaitable<std::expected<WithBody<T>, RequestError>> TrackerClient::get_json_with_body(
    std::string path) const {
  std::string url = base_url_ + path;
  auto body = co_await get_with_retry(url);
  if (!body) co_return std::unexpected(std::move(body).error());
  auto value = decode<T>(std::move(url), *body);
  if (!value) co_return std::unexpected(std::move(value).error());
  co_return WithBody<T>{std::move(*value), std::move(*body)};
}

template <class T>
asio::awaitable<std::expected<T, RequestError>> TrackerClient::post_json_as(
    std::string path, platform::json::Value body) const {
  std::string url = base_url_ + path;
  auto answer = co_await send_once("POST", url, platform::json::to_compact(body));
  if (!answer) co_return std::unexpected(std::move(answer).error());
  co_return decode<T>(std::move(url), *answer);
}

}  // namespace tallis
