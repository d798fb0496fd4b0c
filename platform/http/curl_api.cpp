// platform/http/curl_api.cpp - the libcurl functions of the client, loaded by a thread of its own
// while the program starts.
#include "platform/http/curl_api.hpp"

#include <openssl/crypto.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "platform/os/os.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/sync.hpp"

namespace platform::http {
namespace {

// The loading of the process. Never destroyed: the loading thread and the waiters may still use
// it while the process exits.
struct Loading {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  // Changed under the mutex, for the waits on `changed`; read without it by every request.
  std::atomic<bool> ended{false};
  runtime::Event ready;
  CurlApi api;
};

Loading& loading() {
  static Loading* const state = new Loading;
  return *state;
}

// Set, before `set_up` runs, to the table in `Loading`, which then never changes.
std::atomic<const CurlApi*> table{nullptr};

// OpenSSL's first initialisation decides, for good, whether it reads a configuration file
// (OPENSSL_CONF or the system's openssl.cnf); libcurl's own initialisation then asks for one.
using OpensslInit = decltype(&::OPENSSL_init_crypto);
// Frees what OpenSSL keeps for the calling thread (its error queue); the loading thread is
// detached, and the process may exit before that thread's own exit would free it.
using OpensslThreadStop = decltype(&::OPENSSL_thread_stop);

struct Functions {
  CurlApi api;
  OpensslInit openssl_init = nullptr;
  OpensslThreadStop openssl_thread_stop = nullptr;
};

#ifdef CORVANE_CURL_LINKED

// Windows: libcurl is linked into the program (built statically with OpenSSL), so there is no
// library to look for.
std::expected<Functions, std::string> functions() {
  return Functions{
      .api =
          CurlApi{
              .global_init = &::curl_global_init,
              .easy_init = &::curl_easy_init,
              .easy_cleanup = &::curl_easy_cleanup,
              .easy_setopt = &::curl_easy_setopt,
              .easy_getinfo = &::curl_easy_getinfo,
              .easy_strerror = &::curl_easy_strerror,
              .multi_init = &::curl_multi_init,
              .multi_cleanup = &::curl_multi_cleanup,
              .multi_setopt = &::curl_multi_setopt,
              .multi_add_handle = &::curl_multi_add_handle,
              .multi_remove_handle = &::curl_multi_remove_handle,
              .multi_socket_action = &::curl_multi_socket_action,
              .multi_info_read = &::curl_multi_info_read,
              .multi_strerror = &::curl_multi_strerror,
          },
      .openssl_init = &::OPENSSL_init_crypto,
      .openssl_thread_stop = &::OPENSSL_thread_stop,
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

std::expected<Functions, std::string> functions() {
  // Linking libcurl would bring in its TLS, Kerberos, LDAP and SSH libraries before main; loaded
  // here, they come in while the program reads its configuration and answers its first message.
  const auto library = os::load_library("libcurl.so.4");
  if (!library) return std::unexpected(library.error());
  Functions found;
  CurlApi& api = found.api;
  std::string failure;
  const bool all = find(*library, "curl_global_init", api.global_init, failure) &&
                   find(*library, "curl_easy_init", api.easy_init, failure) &&
                   find(*library, "curl_easy_cleanup", api.easy_cleanup, failure) &&
                   find(*library, "curl_easy_setopt", api.easy_setopt, failure) &&
                   find(*library, "curl_easy_getinfo", api.easy_getinfo, failure) &&
                   find(*library, "curl_easy_strerror", api.easy_strerror, failure) &&
                   find(*library, "curl_multi_init", api.multi_init, failure) &&
                   find(*library, "curl_multi_cleanup", api.multi_cleanup, failure) &&
                   find(*library, "curl_multi_setopt", api.multi_setopt, failure) &&
                   find(*library, "curl_multi_add_handle", api.multi_add_handle, failure) &&
                   find(*library, "curl_multi_remove_handle", api.multi_remove_handle, failure) &&
                   find(*library, "curl_multi_socket_action", api.multi_socket_action, failure) &&
                   find(*library, "curl_multi_info_read", api.multi_info_read, failure) &&
                   find(*library, "curl_multi_strerror", api.multi_strerror, failure) &&
                   // Found among the libraries libcurl needs: its TLS is OpenSSL's.
                   find(*library, "OPENSSL_init_crypto", found.openssl_init, failure) &&
                   find(*library, "OPENSSL_thread_stop", found.openssl_thread_stop, failure);
  if (!all) return std::unexpected(std::move(failure));
  return found;
}

#endif

std::expected<Functions, std::string> load() {
  auto found = functions();
  if (!found) return std::unexpected(std::move(found).error());
  // Done once for the process and never undone.
  if (found->openssl_init(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) {
    return std::unexpected(std::string("OPENSSL_init_crypto failed"));
  }
  const CurlApi& api = found->api;
  const CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    return std::unexpected("curl_global_init failed: " + std::string(api.easy_strerror(code)));
  }
  return found;
}

void run_loading(SetUp set_up) {
  Loading& state = loading();
  auto found = load();
  std::expected<void, std::string> outcome;
  if (found) {
    state.api = found->api;
    table.store(&state.api, std::memory_order_release);
    outcome = set_up(state.api);
  } else {
    outcome = std::unexpected(std::move(found).error());
  }
  if (!outcome) runtime::fatal("could not initialise the HTTP client: " + outcome.error());
  // Before the loading counts as ended: a client that goes then lets the process exit.
  found->openssl_thread_stop();
  {
    std::lock_guard lock(state.mutex);
    state.ended.store(true, std::memory_order_release);
  }
  state.changed.notify_all();
  state.ready.set();
}

}  // namespace

void start_loading(SetUp set_up) {
  Loading& state = loading();
  {
    std::lock_guard lock(state.mutex);
    if (state.started) return;
    state.started = true;
  }
  // libcurl opens the file named by SSLKEYLOGFILE in curl_global_init and appends every TLS
  // session's secrets to it: whoever sets the environment and captures the traffic would read the
  // token. Nothing else of the program reads the variable.
  os::remove_env("SSLKEYLOGFILE");
  runtime::start_named_thread("corvane-http", [set_up] { run_loading(set_up); }).detach();
}

bool loaded() {
  return loading().ended.load(std::memory_order_acquire);
}

asio::awaitable<void> wait_loaded() {
  co_await loading().ready.wait();
}

void wait_loaded_blocking() {
  Loading& state = loading();
  std::unique_lock lock(state.mutex);
  state.changed.wait(lock, [&] { return state.ended.load() || !state.started; });
}

const CurlApi& curl() {
  return *table.load(std::memory_order_acquire);
}

}  // namespace platform::http
