// platform/http/curl_api.hpp - the libcurl functions of the client, loaded on first use.
#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>

namespace platform::http {

/// The libcurl functions the client calls, found in the shared library by their names.
struct CurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_setopt) multi_setopt = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_socket_action) multi_socket_action = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
};

/// Loads libcurl ("libcurl.so.4"; on Windows it is linked in statically) and runs
/// curl_global_init, once for the process and thread-safely; every later call gives the same
/// table, or the same failure: the OS's text for a library or function that cannot be found,
/// libcurl's for a failed initialisation.
[[nodiscard]] const std::expected<CurlApi, std::string>& load_curl();

/// The table of a `load_curl` that succeeded; called only by code that runs after one.
[[nodiscard]] const CurlApi& curl();

}  // namespace platform::http
