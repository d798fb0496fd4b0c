// tallis/client.hpp - the tracker client handle and its transport.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/client.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"
#include "tallis/errors.hpp"

namespace tallis {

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

  /// POSTs `body` written compactly by `platform::json::write` (a record by its field table), with
  /// "content-type: application/json", to base URL + `path` once; a 2xx answer is success whatever
  /// its body, anything else fails. The body is written before this returns.
  template <class B>
  [[nodiscard]] asio::awaitable<std::expected<void, RequestError>> post_json(std::string path,
                                                                             const B& body) const {
    return post(std::move(path), compact_text(body));
  }

  /// As `post_json`, then reads the 2xx answer's body as one JSON value into T.
  template <class T, class B>
  [[nodiscard]] asio::awaitable<std::expected<T, RequestError>> post_json_as(std::string path,
                                                                             const B& body) const {
    return post_as<T>(std::move(path), compact_text(body));
  }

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

  // A POST of the written JSON `body`, once.
  [[nodiscard]] asio::awaitable<std::expected<void, RequestError>> post(std::string path,
                                                                        std::string body) const;
  template <class T>
  [[nodiscard]] asio::awaitable<std::expected<T, RequestError>> post_as(std::string path,
                                                                        std::string body) const;

  template <class B>
  [[nodiscard]] static std::string compact_text(const B& body) {
    std::string text;
    platform::json::Writer writer(text);
    platform::json::write(writer, body);
    return text;
  }

  template <class T>
  [[nodiscard]] static std::expected<T, RequestError> decode(std::string url,
                                                             std::string_view body);

  std::string base_url_;
  // The authorization header's value: "Bearer " and the token as given.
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
asio::awaitable<std::expected<T, RequestError>> TrackerClient::post_as(std::string path,
                                                                       std::string body) const {
  std::string url = base_url_ + path;
  auto answer = co_await send_once("POST", url, std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer).error());
  co_return decode<T>(std::move(url), *answer);
}

}  // namespace tallis
