// platform/http/curl_api.cpp - the libcurl functions of the client, loaded on first use.
#include "platform/http/curl_api.hpp"

#include <atomic>
#include <string_view>

#include "platform/http/client.hpp"
#include "platform/os/os.hpp"

namespace platform::http {
namespace {

std::atomic<bool> loaded{false};

#ifdef CORVANE_CURL_LINKED

// Windows: libcurl is linked into the program (built statically with OpenSSL), so there is no
// library to look for.
std::expected<CurlApi, std::string> functions() {
  return CurlApi{
      .global_init = &::curl_global_init,
      .easy_init = &::curl_easy_init,
      .easy_cleanup = &::curl_easy_cleanup,
      .easy_setopt = &::curl_easy_setopt,
      .easy_strerror = &::curl_easy_strerror,
      .multi_init = &::curl_multi_init,
      .multi_cleanup = &::curl_multi_cleanup,
      .multi_setopt = &::curl_multi_setopt,
      .multi_add_handle = &::curl_multi_add_handle,
      .multi_remove_handle = &::curl_multi_remove_handle,
      .multi_socket_action = &::curl_multi_socket_action,
      .multi_info_read = &::curl_multi_info_read,
      .multi_strerror = &::curl_multi_strerror,
  };
}

#else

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

std::expected<CurlApi, std::string> functions() {
  // Linking libcurl would bring in its TLS, Kerberos, LDAP and SSH libraries at every start; it is
  // loaded when the first request needs it instead, and stays loaded.
  const auto library = os::load_library("libcurl.so.4");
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
  return api;
}

#endif

std::expected<CurlApi, std::string> load() {
  auto found = functions();
  if (!found) return found;
  const CurlApi api = *found;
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
