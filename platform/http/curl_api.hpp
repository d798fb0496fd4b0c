// platform/http/curl_api.hpp - the libcurl functions of the client, loaded by a thread of its own
// while the program starts.
#pragma once

#include <curl/curl.h>

#include <asio/awaitable.hpp>
#include <expected>
#include <string>

namespace platform::http {

/// The libcurl functions the client calls, found in the shared library by their names.
struct CurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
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

/// What the client sets up once libcurl is loaded, run on the loading thread (where `curl()`
/// already works); a failure text ends the loading as a failure.
using SetUp = std::expected<void, std::string> (*)(const CurlApi&);

/// Starts loading libcurl, once for the process, on a thread of its own named "corvane-http":
/// the library ("libcurl.so.4" and the libraries it needs; on Windows it is linked in) and its
/// functions, OpenSSL initialised for good without reading any configuration file,
/// curl_global_init, then `set_up`. Before that thread starts, the calling thread takes
/// SSLKEYLOGFILE out of the process environment, so that libcurl never writes TLS secrets to a
/// file; no other thread may read or change the environment meanwhile. A failure is a fatal error
/// of the loading thread: "could not initialise the HTTP client: " and the OS's text for a library
/// or function that cannot be found, or the failed step and libcurl's text. Later calls do nothing.
void start_loading(SetUp set_up);

/// Whether loading has ended, and so succeeded.
[[nodiscard]] bool loaded();

/// Completes once loading has succeeded (at once when it has), resuming through the caller's
/// executor, which must outlive the wait; never completes when loading fails, since the process
/// stops then, or when it was never started.
[[nodiscard]] asio::awaitable<void> wait_loaded();

/// Blocks the calling thread until loading has ended; returns at once when it never started.
void wait_loaded_blocking();

/// The table of the loaded library; called only on the loading thread during `set_up`, or after
/// `loaded()` (or a wait) has seen the loading end.
[[nodiscard]] const CurlApi& curl();

}  // namespace platform::http
