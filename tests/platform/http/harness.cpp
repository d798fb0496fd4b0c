// tests/platform/http/harness.cpp - a client on a small thread pool, and outcome texts to compare.
#include "harness.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdlib>
#include <future>

namespace http_test {
namespace {

// With no value the variable is removed; on Windows, _putenv_s with an empty value removes it as
// well.
void set_variable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

Harness::Harness(platform::http::ClientOptions options)
    : client_(platform::http::Client::create(pool_.get_executor(), std::move(options))) {}

// Drops the harness's reference to the client before join waits for the pool's threads to finish
// the work queued on them.
Harness::~Harness() {
  client_.reset();
  pool_.join();
}

void Harness::wait_for_transport() {
  asio::co_spawn(pool_, platform::http::transport_ready(), asio::use_future).get();
}

// A single request goes through send_all, so both share one path; front() is its only outcome.
Outcome Harness::send(platform::http::Request request) {
  std::vector<platform::http::Request> one;
  one.push_back(std::move(request));
  return std::move(send_all(std::move(one)).front());
}

// Every coroutine is spawned before any future is waited on, so the requests run at the same time
// on the pool, while the outcomes are still collected in the order of the requests.
std::vector<Outcome> Harness::send_all(std::vector<platform::http::Request> requests) {
  std::vector<std::future<Outcome>> futures;
  for (auto& request : requests) {
    futures.push_back(asio::co_spawn(pool_, client_->send(std::move(request)), asio::use_future));
  }
  std::vector<Outcome> outcomes;
  for (auto& future : futures)
    outcomes.push_back(future.get());
  return outcomes;
}

platform::http::Request request(std::string method, std::string url,
                                std::vector<platform::http::Header> headers) {
  return {std::move(method), std::move(url), std::move(headers), std::nullopt};
}

std::string describe(const Outcome& outcome) {
  if (!outcome) return "failed: " + platform::http::to_text(outcome.error());
  std::string text = std::to_string(outcome->status) + " " + outcome->body;
  if (outcome->body_error) text += " [" + platform::http::to_text(*outcome->body_error) + "]";
  return text;
}

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again: "a" to "aa" in "aa" finds 0, then 2, and gives "aaaa".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The old value, or none when the variable was unset, is saved before the new one is set.
ScopedEnv::ScopedEnv(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
  for (auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    set_variable(name, value);
  }
}

// Restoring in reverse means a name listed twice ends with the value it had before the first
// change.
ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    set_variable(it->first, it->second);
}

}  // namespace http_test
