// tallis/client.cpp - the tracker client transport: URL composition, headers, GET retries.
#include "tallis/client.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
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

std::shared_ptr<platform::http::Client> create_http_client(asio::any_io_executor executor,
                                                           TrackerClientOptions options) {
  // Starts loading libcurl beside the rest of the start-up; a libcurl that cannot be loaded or set
  // up stops the program then, before any request is read.
  return platform::http::Client::create(
      std::move(executor),
      platform::http::ClientOptions{.total_timeout = 10s,
                                    .extra_root_pem = std::move(options.extra_root_pem)});
}

// The outcome of one sent request: the body of a 2xx answer read whole, else the failure. A
// failed status reports the body as text; a body that could not be read counts as empty text
// rather than as a failure of its own.
std::expected<std::string, RequestError> take_answer(
    const std::string& url, std::expected<platform::http::Response, platform::http::Error> sent) {
  if (!sent) return std::unexpected(RequestError::transport_error(url, std::move(sent).error()));
  platform::http::Response& response = *sent;
  if (!is_success(response.status)) {
    std::string text;
    if (!response.body_error) text = platform::text::to_valid_utf8(response.body);
    return std::unexpected(RequestError::http_status_error(url, response.status, std::move(text)));
  }
  if (response.body_error) {
    return std::unexpected(RequestError::transport_error(url, std::move(*response.body_error)));
  }
  return std::move(response.body);
}

}  // namespace

TrackerClient::TrackerClient(asio::any_io_executor executor, std::string base_url,
                             std::string token, TrackerClientOptions options)
    : base_url_(std::move(base_url)),
      authorization_("Bearer " + token),
      http_(create_http_client(std::move(executor), std::move(options))) {
  while (!base_url_.empty() && base_url_.back() == '/')
    base_url_.pop_back();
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
  for (std::uint64_t attempt = 0;; ++attempt) {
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
    auto sent = co_await http_->send(make_request("GET", url, std::nullopt));
    const bool worth_retrying = !sent || is_server_error(sent->status);
    auto answer = take_answer(url, std::move(sent));
    if (answer || !worth_retrying || attempt + 1 == get_attempts) co_return std::move(answer);
  }
}

asio::awaitable<std::expected<std::string, RequestError>> TrackerClient::send_once(
    std::string method, std::string url, std::optional<std::string> body) const {
  auto sent = co_await http_->send(make_request(std::move(method), url, std::move(body)));
  co_return take_answer(url, std::move(sent));
}

asio::awaitable<std::expected<void, RequestError>> TrackerClient::post(std::string path,
                                                                       std::string body) const {
  auto answer = co_await send_once("POST", base_url_ + path, std::move(body));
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
