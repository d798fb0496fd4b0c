// platform/http/curl_api.cpp - the libcurl functions of the client, loaded on first use.
#include "platform/http/curl_api.hpp"

#include <atomic>
#include <initializer_list>
#include <string_view>

#include "platform/http/client.hpp"
#include "platform/os/os.hpp"

namespace platform::http {
namespace {

std::atomic<bool> loaded{false};

template <class Function>
bool find(os::Library library, std::string_view name, Function& function, std::string& failure) {
  auto symbol = os::find_symbol(library, name);
  if (!symbol) {
    failure = std::move(symbol).error();
    return false;
  }
  function = reinterpret_cast<Function>(*symbol);
  return true;
}

std::expected<os::Library, std::string> open_library() {
#ifdef _WIN32
  const std::initializer_list<std::string_view> names = {"libcurl-x64.dll", "libcurl.dll"};
#else
  const std::initializer_list<std::string_view> names = {"libcurl.so.4"};
#endif
  std::string failures;
  for (const auto name : names) {
    auto library = os::load_library(name);
    if (library) return *library;
    if (!failures.empty()) failures += "; ";
    failures += library.error();
  }
  return std::unexpected(std::move(failures));
}

std::expected<CurlApi, std::string> load() {
  // Linking libcurl would bring in its TLS, Kerberos, LDAP and SSH libraries at every start; it is
  // loaded when the first request needs it instead, and stays loaded.
  const auto library = open_library();
  if (!library) return std::unexpected(library.error());
  CurlApi api;
  std::string failure;
  const bool found = find(*library, "curl_global_init", api.global_init, failure) &&
                     find(*library, "curl_easy_init", api.easy_init, failure) &&
                     find(*library, "curl_easy_cleanup", api.easy_cleanup, failure) &&
                     find(*library, "curl_easy_setopt", api.easy_setopt, failure) &&
                     find(*library, "curl_easy_strerror", api.easy_strerror, failure) &&
                     find(*library, "curl_multi_init", api.multi_init, failure) &&
                     find(*library, "curl_multi_cleanup", api.multi_cleanup, failure) &&
                     find(*library, "curl_multi_setopt", api.multi_setopt, failure) &&
                     find(*library, "curl_multi_add_handle", api.multi_add_handle, failure) &&
                     find(*library, "curl_multi_remove_handle", api.multi_remove_handle, failure) &&
                     find(*library, "curl_multi_socket_action", api.multi_socket_action, failure) &&
                     find(*library, "curl_multi_info_read", api.multi_info_read, failure) &&
                     find(*library, "curl_multi_strerror", api.multi_strerror, failure);
  if (!found) return std::unexpected(std::move(failure));
  // Done once for the process and never undone.
  const CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return std::unexpected(std::string(api.easy_strerror(code)));
  loaded.store(true, std::memory_order_release);
  return api;
}

}  // namespace

const std::expected<CurlApi, std::string>& load_curl() {
  static const std::expected<CurlApi, std::string> api = load();
  return api;
}

const CurlApi& curl() {
  return *load_curl();
}

bool transport_loaded() {
  return loaded.load(std::memory_order_acquire);
}

}  // namespace platform::http
