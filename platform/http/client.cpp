// platform/http/client.cpp - requests over libcurl: settings, headers, redirects, failure kinds.
#include "platform/http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <asio/execution/context.hpp>
#include <atomic>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/curl_api.hpp"
#include "platform/http/curl_bridge.hpp"
#include "platform/http/proxy.hpp"
#include "platform/http/roots.hpp"
#include "platform/os/os.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/url/url.hpp"

namespace platform::http {

using namespace std::chrono_literals;

struct Client::State {
  State(asio::any_io_executor executor, ClientOptions options)
      : options(std::move(options)),
        proxies([](std::string_view name) { return os::get_env(name); }),
        executor(std::move(executor)) {}

  ClientOptions options;
  // The trusted roots, handed to libcurl without a copy: declared before the multis so that they
  // outlive every connection in their pools. The compiled-in set is used in place.
  std::string extended_roots;
  std::string_view roots;
  // The environment is fixed once the program runs.
  ProxySettings proxies;
  asio::any_io_executor executor;
  // Tells the clients apart in each thread's cache of its multi.
  std::uint64_t id = 0;
  // The multis are made by the first request of each thread that sends; the lock is taken only
  // then.
  std::mutex lanes_mutex;
  struct Lane {
    asio::execution_context* context;
    std::shared_ptr<Multi> multi;
  };
  std::vector<Lane> worker_lanes;
  std::shared_ptr<Multi> shared_lane;
};

namespace {

constexpr int kMaxRedirects = 10;
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* kTls13Ciphers =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* kCurves = "X25519:P-256:P-384";
constexpr long kTlsVersions =
    static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);

// The options that exist once for the server's TLS and once for a proxy's.
struct TlsOptions {
  CURLoption version, tls12_ciphers, tls13_ciphers, verify_peer, verify_host, ca_file, ca_path,
      ca_blob;
};
constexpr TlsOptions kServerTls{
    CURLOPT_SSLVERSION,     CURLOPT_SSL_CIPHER_LIST, CURLOPT_TLS13_CIPHERS, CURLOPT_SSL_VERIFYPEER,
    CURLOPT_SSL_VERIFYHOST, CURLOPT_CAINFO,          CURLOPT_CAPATH,        CURLOPT_CAINFO_BLOB};
constexpr TlsOptions kProxyTls{CURLOPT_PROXY_SSLVERSION,     CURLOPT_PROXY_SSL_CIPHER_LIST,
                               CURLOPT_PROXY_TLS13_CIPHERS,  CURLOPT_PROXY_SSL_VERIFYPEER,
                               CURLOPT_PROXY_SSL_VERIFYHOST, CURLOPT_PROXY_CAINFO,
                               CURLOPT_PROXY_CAPATH,         CURLOPT_PROXY_CAINFO_BLOB};

bool is_token(std::string_view text) {
  constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           punctuation.find(c) != std::string_view::npos;
  });
}

// Tab and every byte from 128 up may stand in a value; the other control bytes may not, and that
// keeps a value (a token, say) from ending its header line and starting another.
bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 32 && byte != '\t') || byte == 127;
  });
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& header) { return same_name(header.name, name); });
}

void drop_headers(std::vector<Header>& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const Header& header) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return same_name(header.name, name); });
  });
}

bool is_usable(const url::Url& url) {
  return (url.scheme() == "http" || url.scheme() == "https") && url.has_host() &&
         !url.host().empty();
}

bool is_followed(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What libcurl's callbacks collect during one request of a redirect chain.
struct Hop {
  std::uint16_t status = 0;
  bool headers_done = false;
  std::optional<std::string> location;
  std::string body;
};

std::string_view trim_line(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// libcurl hands over each header line with its line end: status lines of interim (1xx) and final
// responses, header fields, and the empty line closing each block. Trailer fields after a chunked
// body come here too and are ignored.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* hop_ptr) {
  auto& hop = *static_cast<Hop*>(hop_ptr);
  const std::string_view line(data, size * count);
  if (hop.headers_done) return line.size();
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    hop.status = 0;
    hop.location.reset();
    if (space != std::string_view::npos && line.size() >= space + 4) {
      for (char digit : line.substr(space + 1, 3)) {
        if (digit < '0' || digit > '9') return 0;
        hop.status = static_cast<std::uint16_t>(hop.status * 10 + (digit - '0'));
      }
    }
    return line.size();
  }
  if (trim_line(line).empty()) {
    if (hop.status >= 200) hop.headers_done = true;
    return line.size();
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && same_name(line.substr(0, colon), "location")) {
    hop.location = std::string(trim_line(line.substr(colon + 1)));
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* hop_ptr) {
  auto& hop = *static_cast<Hop*>(hop_ptr);
  // An exception must not cross libcurl; a body too large for memory fails the read instead.
  try {
    hop.body.append(data, size * count);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return size * count;
}

// The options every transfer has, whatever it asks for: protocols, TLS, pool ageing, the
// callbacks, and nothing that libcurl would take from the environment or the file system on its
// own. They are set once per handle; a reused handle keeps them.
CURLcode set_fixed_options(CURL* easy, std::chrono::milliseconds idle_timeout) {
  CURLcode rc = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl().easy_setopt(easy, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // The multi shuts a connection down once it has been idle that long; until it has, libcurl does
  // not take one that is older for a new transfer either (it counts whole seconds).
  set(CURLOPT_MAXAGE_CONN,
      static_cast<long>(std::chrono::ceil<std::chrono::seconds>(idle_timeout).count()));
  // The URL was normalised by the WHATWG parser already; libcurl sends its path as it is.
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_NOPROXY, "");
  // The same TLS rules hold for the server and for an HTTPS proxy.
  for (const auto& tls : {kServerTls, kProxyTls}) {
    set(tls.version, kTlsVersions);
    set(tls.tls12_ciphers, kTls12Ciphers);
    set(tls.tls13_ciphers, kTls13Ciphers);
    set(tls.verify_peer, 1L);
    set(tls.verify_host, 2L);
    set(tls.ca_file, static_cast<const char*>(nullptr));
    set(tls.ca_path, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_SSL_EC_CURVES, kCurves);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  return rc;
}

// The trusted roots are handed over only for a TLS peer: libcurl 7.88 copies them into every
// connection it sets up, even one it then drops for a kept-alive one, and that copy is most of the
// cost of a plain HTTP request. A null blob takes back what an earlier request of the handle set.
CURLcode set_roots(CURL* easy, std::string_view pem, bool server_tls, bool proxy_tls) {
  curl_blob roots{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_NOCOPY};
  const CurlApi& api = curl();
  CURLcode rc = api.easy_setopt(easy, CURLOPT_CAINFO_BLOB, server_tls ? &roots : nullptr);
  if (rc == CURLE_OK) {
    rc = api.easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, proxy_tls ? &roots : nullptr);
  }
  return rc;
}

// The header lines of one request in wire order after libcurl's "Host" (host, and port when not
// the default): the caller's headers, libcurl's "Content-Length" for a body, then the empty entries
// that keep libcurl from adding headers of its own. libcurl only reads the list, so it is built in
// place: every line in one buffer, the nodes in one array, rather than two allocations a line.
class HeaderLines {
 public:
  explicit HeaderLines(const Request& request) {
    std::size_t size = 0;
    for (const auto& header : request.headers)
      size += header.name.size() + header.value.size() + 3;
    text_.reserve(size + 64);
    const auto line = [&](std::string_view name, std::string_view separator,
                          std::string_view value) {
      text_.append(name).append(separator).append(value).push_back('\0');
    };
    for (const auto& header : request.headers) {
      // The length of the body is libcurl's to write; a caller's could only disagree with it.
      if (request.body && same_name(header.name, "content-length")) continue;
      // libcurl reads "name:" with nothing after it as "remove this header"; "name;" sends it
      // empty.
      if (trim_line(header.value).empty()) {
        line(header.name, ";", {});
      } else {
        line(header.name, ": ", header.value);
      }
    }
    if (!has_header(request.headers, "accept")) line("Accept:", {}, {});
    if (request.body && !has_header(request.headers, "content-type")) {
      line("Content-Type:", {}, {});
    }
    line("Expect:", {}, {});
    line("Proxy-Connection:", {}, {});
    // A checked header holds no NUL byte, so each one ends a line.
    nodes_.reserve(request.headers.size() + 4);
    for (std::size_t at = 0; at < text_.size(); at = text_.find('\0', at) + 1)
      nodes_.push_back(curl_slist{text_.data() + at, nullptr});
    for (std::size_t i = 0; i + 1 < nodes_.size(); ++i)
      nodes_[i].next = &nodes_[i + 1];
  }
  HeaderLines(const HeaderLines&) = delete;
  HeaderLines& operator=(const HeaderLines&) = delete;

  curl_slist* list() { return nodes_.data(); }

 private:
  std::string text_;
  std::vector<curl_slist> nodes_;
};

// Sets up one request of a redirect chain; what the handle points to (the hop, the header list,
// the request body, the proxy text) lives in the caller's frame until the transfer ends.
CURLcode set_request(CURL* easy, const Client::State& state, const url::Url& url,
                     const Request& request, curl_slist* headers, Hop& hop,
                     const std::string& proxy, std::chrono::milliseconds budget) {
  // Any proxy may be an HTTPS one, whatever way its scheme is spelled.
  CURLcode rc = set_roots(easy, state.roots, url.scheme() == "https", !proxy.empty());
  const auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl().easy_setopt(easy, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  // An empty proxy text is libcurl's "no proxy, whatever the environment says".
  set(CURLOPT_PROXY, proxy.c_str());
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(budget.count()));
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&hop));
  set(CURLOPT_WRITEDATA, static_cast<void*>(&hop));
  // Whatever method an earlier request of a reused handle chose is undone first: no body, no
  // custom method, no data to post (the last sets POST, which the branches below replace).
  set(CURLOPT_NOBODY, 0L);
  set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
  set(CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
  if (request.body) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    set(CURLOPT_POSTFIELDS, request.body->data());
    if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else {
    set(CURLOPT_HTTPGET, 1L);
    if (request.method != "GET") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return rc;
}

// How a followed redirect changes the request: 301 and 302 turn a POST into a GET, 303 turns
// everything but HEAD into one, and a request that becomes a GET loses its body and the headers
// that described it. The credentials stay with the host and port they were given for.
void redirect_request(Request& request, std::uint16_t status, const url::Url& from,
                      const url::Url& to) {
  const bool to_get = ((status == 301 || status == 302) && request.method == "POST") ||
                      (status == 303 && request.method != "HEAD");
  if (to_get) {
    request.method = "GET";
    request.body.reset();
    drop_headers(request.headers,
                 {"content-type", "content-length", "content-encoding", "transfer-encoding"});
  }
  if (from.host() != to.host() || from.port_or_default() != to.port_or_default()) {
    drop_headers(request.headers, {"authorization"});
  }
}

// An idle handle of the multi, or a new one with the fixed options; null when libcurl cannot make
// one (no memory left).
EasyHandle take_handle(Multi& multi) {
  if (EasyHandle easy = multi.take_idle()) return easy;
  EasyHandle easy(curl().easy_init());
  if (easy && (set_fixed_options(easy.get(), multi.idle_timeout()) != CURLE_OK ||
               multi.adopt(easy.get()) != CURLE_OK)) {
    easy.reset();
  }
  return easy;
}

// Run once libcurl is loaded, before any request: every option and callback that does not depend
// on the request is tried on a handle of each kind, so that a libcurl built without one of them
// stops the program while it starts rather than failing every request. What a request sets up
// later can then fail only for want of memory or descriptors, and fails that request alone.
std::expected<void, std::string> set_up_transport(const CurlApi& api) {
  EasyHandle probe(api.easy_init());
  if (!probe) return std::unexpected(std::string("curl_easy_init failed"));
  CURLcode rc = set_fixed_options(probe.get(), ClientOptions{}.idle_timeout);
  if (rc == CURLE_OK) rc = set_roots(probe.get(), compiled_root_pem(), true, true);
  if (rc == CURLE_OK) rc = Multi::set_socket_callbacks(probe.get(), nullptr);
  if (rc != CURLE_OK) return std::unexpected(std::string(api.easy_strerror(rc)));
  CURLM* multi = api.multi_init();
  if (multi == nullptr) return std::unexpected(std::string("curl_multi_init failed"));
  const CURLMcode set = Multi::set_callbacks(multi, nullptr);
  // No callback may run without its multi, should cleaning up call one.
  api.multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, nullptr);
  api.multi_setopt(multi, CURLMOPT_TIMERFUNCTION, nullptr);
  api.multi_cleanup(multi);
  if (set != CURLM_OK) return std::unexpected(std::string(api.multi_strerror(set)));
  return {};
}

// Makes a multi for a lane; a failure (no descriptors or memory left) leaves the lane without one,
// so that its next request tries again. Called with the lanes lock held.
std::shared_ptr<Multi> make_lane(const Client::State& state, asio::any_io_executor executor,
                                 Multi::Driver driver) {
  auto multi = Multi::create(std::move(executor), driver, state.options.idle_timeout);
  if (!multi) return nullptr;
  return std::move(*multi);
}

// The multi of the calling thread: its worker's own, or the shared one of every other thread; null
// when it cannot be made now. Each thread remembers the last it used, so that only a thread's
// first request takes the lock.
Multi* lane_of_this_thread(Client::State& state) {
  struct Cache {
    std::uint64_t client = 0;
    Multi* multi = nullptr;
  };
  thread_local Cache cache;
  if (cache.client == state.id) return cache.multi;
  std::lock_guard lock(state.lanes_mutex);
  std::shared_ptr<Multi>* lane = &state.shared_lane;
  if (const auto* worker = runtime::this_worker()) {
    auto* context = &asio::query(worker->executor, asio::execution::context);
    auto found = std::find_if(state.worker_lanes.begin(), state.worker_lanes.end(),
                              [&](const Client::State::Lane& l) { return l.context == context; });
    if (found == state.worker_lanes.end()) {
      found = state.worker_lanes.insert(found, Client::State::Lane{context, nullptr});
    }
    // A context at the address of one that is gone is another context.
    if (found->multi && found->multi->detached()) found->multi.reset();
    if (!found->multi) {
      found->multi = make_lane(state, worker->executor, Multi::Driver::own_thread);
    }
    lane = &found->multi;
  } else if (!*lane) {
    *lane = make_lane(state, state.executor, Multi::Driver::strand);
  }
  if (!*lane) return nullptr;
  cache = Cache{state.id, lane->get()};
  return lane->get();
}

}  // namespace

std::string to_text(const Error& error) {
  std::string text;
  switch (error.kind) {
    case Error::Kind::builder:
      text = "builder error";
      break;
    case Error::Kind::send:
      text = "error sending request";
      break;
    case Error::Kind::redirect:
      text = "error following redirect";
      break;
    case Error::Kind::body:
      text = "error decoding response body";
      break;
  }
  // The URL may carry credentials from the configuration or a redirect: no password is shown.
  if (error.url) text += " for url (" + url::redact_password(*error.url) + ")";
  return text;
}

std::shared_ptr<Client> Client::create(asio::any_io_executor executor, ClientOptions options) {
  static std::atomic<std::uint64_t> clients{0};
  start_loading(&set_up_transport);
  auto state = std::make_shared<State>(std::move(executor), std::move(options));
  state->id = clients.fetch_add(1, std::memory_order_relaxed) + 1;
  if (state->options.extra_root_pem.empty()) {
    state->roots = compiled_root_pem();
  } else {
    state->extended_roots = std::string(compiled_root_pem()) + "\n" + state->options.extra_root_pem;
    state->roots = state->extended_roots;
  }
  return std::shared_ptr<Client>(new Client(std::move(state)));
}

Client::~Client() {
  // The loading thread must not be inside libcurl or OpenSSL while the process exits (whose
  // handlers tear OpenSSL down), and the end of the program's client comes just before: a client
  // that goes before the loading it started has ended waits for it.
  wait_loaded_blocking();
}

asio::awaitable<void> transport_ready() {
  start_loading(&set_up_transport);
  co_await wait_loaded();
}

bool transport_loaded() {
  return loaded();
}

asio::awaitable<std::expected<Response, Error>> Client::send(Request request) {
  const auto state = state_;
  const auto deadline = std::chrono::steady_clock::now() + state->options.total_timeout;
  if (!is_token(request.method)) co_return std::unexpected(Error{Error::Kind::builder, {}});
  for (const auto& header : request.headers) {
    if (!is_token(header.name) || !is_header_value(header.value)) {
      co_return std::unexpected(Error{Error::Kind::builder, {}});
    }
  }
  auto parsed = url::parse(request.url);
  if (!parsed) co_return std::unexpected(Error{Error::Kind::builder, {}});
  url::Url current = std::move(*parsed);
  if (!is_usable(current)) co_return std::unexpected(Error{Error::Kind::builder, current.href()});
  if (request.method == "POST" && !request.body) request.body.emplace();
  // The program reads no request before libcurl is loaded; anything else waits here once.
  if (!loaded()) co_await wait_loaded();
  // A coroutine on a worker resumes on that worker, and one elsewhere on a thread that is no
  // worker either: every hop of the chain uses this multi.
  Multi* const lane = lane_of_this_thread(*state);
  if (lane == nullptr) co_return std::unexpected(Error{Error::Kind::send, current.href()});
  Multi& multi = *lane;

  for (int redirects = 0;; ++redirects) {
    // A view of the current URL, which stays unchanged until the next hop.
    const std::string_view href = current.as_string();
    // libcurl counts whole milliseconds and may end a transfer up to one early: rounding up and
    // one more keep the total at least as long as promised.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) co_return std::unexpected(Error{Error::Kind::send, std::string(href)});
    const auto budget = std::chrono::ceil<std::chrono::milliseconds>(left) + 1ms;
    const std::string& proxy = state->proxies.choose(current.scheme(), current.host());
    HeaderLines headers(request);
    EasyHandle easy = take_handle(multi);
    if (!easy) co_return std::unexpected(Error{Error::Kind::send, std::string(href)});
    Hop hop;
    if (set_request(easy.get(), *state, current, request, headers.list(), hop, proxy, budget) !=
        CURLE_OK) {
      co_return std::unexpected(Error{Error::Kind::builder, {}});
    }
    auto transfer = multi.perform(std::move(easy));
    auto finished = co_await std::move(transfer);
    const CURLcode code = finished.code;
    // Only a handle whose transfer went well goes back; one that failed is simply dropped.
    if (code == CURLE_OK) multi.give_back(std::move(finished.easy));
    if (!hop.headers_done) co_return std::unexpected(Error{Error::Kind::send, std::string(href)});

    if (is_followed(hop.status) && hop.location) {
      auto next = url::parse(*hop.location, current);
      if (next && is_usable(*next)) {
        if (redirects == kMaxRedirects) {
          co_return std::unexpected(Error{Error::Kind::redirect, std::string(href)});
        }
        redirect_request(request, hop.status, current, *next);
        current = std::move(*next);
        continue;
      }
    }
    Response response{hop.status, std::move(hop.body), std::nullopt};
    if (code != CURLE_OK) response.body_error = Error{Error::Kind::body, {}};
    co_return response;
  }
}

}  // namespace platform::http
