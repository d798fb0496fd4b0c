// platform/http/proxy.cpp - choosing a proxy for a URL from the process environment.
#include "platform/http/proxy.hpp"

#include <asio/ip/address.hpp>
#include <optional>
#include <system_error>

namespace platform::http {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view strip_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::optional<asio::ip::address> as_ip(std::string_view text) {
  std::error_code ec;
  auto address = asio::ip::make_address(std::string(strip_brackets(text)), ec);
  if (ec) return std::nullopt;
  return address;
}

// The upper-case variable wins whenever it is set, even when its value is unusable; the lower-case
// one is read only when the upper-case one is absent.
std::string read_pair(const EnvReader& env, std::string_view upper, std::string_view lower) {
  auto value = env(upper);
  if (value.state == os::EnvValue::State::not_set) value = env(lower);
  if (value.state != os::EnvValue::State::value) return {};
  return std::string(trim(value.value));
}

}  // namespace

bool no_proxy_matches(std::string_view list, std::string_view host) {
  const std::string wanted = ascii_lower(host);
  const auto host_ip = as_ip(wanted);
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string entry = ascii_lower(trim(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (const auto entry_ip = as_ip(entry)) {
      if (host_ip && *host_ip == *entry_ip) return true;
      continue;
    }
    // A name entry never matches an address: "0.1" must not cover 127.0.0.1.
    if (host_ip) continue;
    std::string_view domain = entry;
    if (domain.front() == '.') domain.remove_prefix(1);
    if (domain.empty()) continue;
    if (wanted == domain) return true;
    if (wanted.size() > domain.size() && wanted.ends_with(domain) &&
        wanted[wanted.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string proxy_for(std::string_view scheme, std::string_view host, const EnvReader& env) {
  return ProxySettings(env).choose(scheme, host);
}

ProxySettings::ProxySettings(const EnvReader& env) {
  // Under CGI, HTTP_PROXY can come from a request's "Proxy:" header; no variable is trusted then.
  ignored_ = env("REQUEST_METHOD").state != os::EnvValue::State::not_set;
  if (ignored_) return;
  all_ = read_pair(env, "ALL_PROXY", "all_proxy");
  http_ = read_pair(env, "HTTP_PROXY", "http_proxy");
  if (http_.empty()) http_ = all_;
  https_ = read_pair(env, "HTTPS_PROXY", "https_proxy");
  if (https_.empty()) https_ = all_;
  no_proxy_ = read_pair(env, "NO_PROXY", "no_proxy");
}

const std::string& ProxySettings::choose(std::string_view scheme, std::string_view host) const {
  static const std::string direct;
  if (ignored_) return direct;
  const std::string& proxy = scheme == "http" ? http_ : scheme == "https" ? https_ : all_;
  if (proxy.empty() || (!no_proxy_.empty() && no_proxy_matches(no_proxy_, host))) return direct;
  return proxy;
}

}  // namespace platform::http
