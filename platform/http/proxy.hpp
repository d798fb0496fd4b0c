// platform/http/proxy.hpp - choosing a proxy for a URL from the process environment.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/os/os.hpp"

namespace platform::http {

/// Reads one environment variable; `platform::os::get_env` in the program, a table in tests.
using EnvReader = std::function<os::EnvValue(std::string_view name)>;

/// The proxy for a request with this scheme ("http" or "https") and serialized host, as the text
/// libcurl takes; empty for a direct connection. "http" uses HTTP_PROXY, "https" HTTPS_PROXY, each
/// falling back to ALL_PROXY; each is read in upper case and, only when that is not set, in lower
/// case; an empty or non-Unicode value names no proxy. Hosts matched by NO_PROXY (or no_proxy) are
/// reached directly, and so is every host while REQUEST_METHOD is set.
[[nodiscard]] std::string proxy_for(std::string_view scheme, std::string_view host,
                                    const EnvReader& env);

/// The proxy variables of an environment, read once; `choose` then gives what `proxy_for` gives
/// for that environment, without reading it again.
class ProxySettings {
 public:
  /// Reads the variables `proxy_for` reads.
  explicit ProxySettings(const EnvReader& env);

  /// The proxy for this scheme and serialized host; empty for a direct connection.
  [[nodiscard]] const std::string& choose(std::string_view scheme, std::string_view host) const;

 private:
  bool ignored_ = false;
  std::string http_;
  std::string https_;
  std::string all_;
  std::string no_proxy_;
};

/// Whether a NO_PROXY list (comma-separated) names `host`: "*" names every host, an IP address
/// names itself (IPv6 with or without brackets), a domain (with or without a leading ".") names
/// itself and every name below it. Case and surrounding white space do not matter.
[[nodiscard]] bool no_proxy_matches(std::string_view list, std::string_view host);

}  // namespace platform::http
