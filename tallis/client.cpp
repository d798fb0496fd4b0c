// tallis/client.cpp - the tracker client transport: URL composition, headers, GET retries.
#include "tallis/client.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <chrono>

#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/url.hpp"

namespace tallis {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view log_target = "tallis::client";
constexpr std::uint64_t get_attempts = 3;
// The wait before the second and before the third attempt of a GET.
constexpr std::chrono::milliseconds retry_delays[] = {200ms, 800ms};

bool is_success(std::uint16_t status) {
  return status >= 200 && status <= 299;
}
bool is_server_error(std::uint16_t status) {
  return status >= 500 && status <= 599;
}

// A failed status reports the body as text; a body that could not be read counts as empty text
// rather than as a failure of its own.
std::string failure_text(const platform::http::Response& response) {
  if (response.body_error) return {};
  return platform::text::to_valid_utf8(response.body);
}

std::shared_ptr<platform::http::Client> create_http_client(asio::any_io_executor executor,
                                                           TrackerClientOptions options) {
  // Starts loading libcurl beside the rest of the start-up; a libcurl that cannot be loaded or set
  // up stops the program then, before any request is read.
  return platform::http::Client::create(
      std::move(executor),
      platform::http::ClientOptions{.total_timeout = 10s,
                                    .extra_root_pem = std::move(options.extra_root_pem)});
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

RequestError RequestError::http_status_error(std::string url, std::uint16_t status,
                                             std::string body) {
  RequestError error;
  error.kind = Kind::http_status;
  error.url = std::move(url);
  error.status = status;
  error.body = std::move(body);
  return error;
}

RequestError RequestError::decode_error(std::string url, platform::json::ReadError read_error) {
  RequestError error;
  error.kind = Kind::decode;
  error.url = std::move(url);
  error.read_error = std::move(read_error);
  return error;
}

RequestError RequestError::transport_error(std::string url, platform::http::Error http_error) {
  RequestError error;
  error.kind = Kind::transport;
  error.url = std::move(url);
  error.http_error = std::move(http_error);
  return error;
}

RequestError RequestError::repeated_page_error(std::string url) {
  RequestError error;
  error.kind = Kind::repeated_page;
  error.url = std::move(url);
  return error;
}

std::string to_text(const RequestError& error) {
  // The error keeps the URL as sent; only its text hides a password of the base URL.
  const std::string url = platform::url::redact_password(error.url);
  switch (error.kind) {
    case RequestError::Kind::http_status:
      return "HTTP " + std::to_string(error.status) + " from " + url + ": " + error.body;
    case RequestError::Kind::decode:
      return "decode response from " + url + ": " + platform::json::to_text(error.read_error);
    case RequestError::Kind::repeated_page:
      return "repeated page from " + url + ": the tracker ignored $skip";
    case RequestError::Kind::transport:
      break;
  }
  return "transport error to " + url + ": " + platform::http::to_text(error.http_error);
}

Encoded percent_encode(std::string_view text) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::size_t kept = 0;
  while (kept < text.size() && is_unreserved(static_cast<unsigned char>(text[kept])))
    ++kept;
  if (kept == text.size()) return Encoded(text);
  std::string out(text.substr(0, kept));
  out.reserve(text.size() + 2 * (text.size() - kept));
  for (const char ch : text.substr(kept)) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return Encoded(std::move(out));
}

TrackerClient::TrackerClient(asio::any_io_executor executor, std::string base_url,
                             std::string token, TrackerClientOptions options)
    : base_url_(std::move(base_url)),
      token_(std::move(token)),
      http_(create_http_client(std::move(executor), std::move(options))) {
  while (!base_url_.empty() && base_url_.back() == '/')
    base_url_.pop_back();
  authorization_ = "Bearer " + token_;
}

platform::http::Request TrackerClient::make_request(std::string method, std::string url,
                                                    std::optional<std::string> body) const {
  platform::http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.reserve(body ? 3 : 2);
  request.headers.push_back({.name = "authorization", .value = authorization_, .sensitive = true});
  request.headers.push_back({.name = "accept", .value = "application/json"});
  if (body) request.headers.push_back({.name = "content-type", .value = "application/json"});
  request.body = std::move(body);
  return request;
}

asio::awaitable<std::expected<std::string, RequestError>> TrackerClient::get_with_retry(
    std::string url) const {
  const auto executor = co_await asio::this_coro::executor;
  // Only a send failure or a 5xx status is worth another attempt: the request may not have
  // reached the tracker, or the tracker may recover. Each attempt gets the full total timeout.
  RequestError failure;
  for (std::uint64_t attempt = 0; attempt < get_attempts; ++attempt) {
    if (attempt > 0) {
      asio::steady_timer timer(executor, retry_delays[attempt - 1]);
      co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      if (platform::log::enabled(platform::log::Level::debug, log_target)) {
        const std::string shown = platform::url::redact_password(url);
        platform::log::emit(
            platform::log::Level::debug, log_target, "retrying GET",
            {platform::log::text("url", shown), platform::log::number("attempt", attempt)});
      }
    }
    auto response = co_await http_->send(make_request("GET", url, std::nullopt));
    if (!response) {
      failure = RequestError::transport_error(url, std::move(response).error());
      continue;
    }
    if (is_success(response->status)) {
      if (response->body_error) {
        co_return std::unexpected(
            RequestError::transport_error(std::move(url), std::move(*response->body_error)));
      }
      co_return std::move(response->body);
    }
    failure = RequestError::http_status_error(url, response->status, failure_text(*response));
    if (!is_server_error(response->status)) break;
  }
  co_return std::unexpected(std::move(failure));
}

asio::awaitable<std::expected<std::string, RequestError>> TrackerClient::send_once(
    std::string method, std::string url, std::optional<std::string> body) const {
  auto response = co_await http_->send(make_request(std::move(method), url, std::move(body)));
  if (!response) {
    co_return std::unexpected(
        RequestError::transport_error(std::move(url), std::move(response).error()));
  }
  if (!is_success(response->status)) {
    co_return std::unexpected(
        RequestError::http_status_error(std::move(url), response->status, failure_text(*response)));
  }
  if (response->body_error) {
    co_return std::unexpected(
        RequestError::transport_error(std::move(url), std::move(*response->body_error)));
  }
  co_return std::move(response->body);
}

asio::awaitable<std::expected<void, RequestError>> TrackerClient::post_json(
    std::string path, platform::json::Value body) const {
  auto answer = co_await send_once("POST", base_url_ + path, platform::json::to_compact(body));
  if (!answer) co_return std::unexpected(std::move(answer).error());
  co_return std::expected<void, RequestError>{};
}

asio::awaitable<std::expected<void, RequestError>> TrackerClient::delete_request(
    std::string path) const {
  auto answer = co_await send_once("DELETE", base_url_ + path, std::nullopt);
  if (!answer) co_return std::unexpected(std::move(answer).error());
  co_return std::expected<void, RequestError>{};
}

}  // namespace tallis
