// tests/support/fake_tracker.hpp - a scripted HTTP/1.1 tracker on 127.0.0.1 that records requests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/http_request.hpp"

namespace test_support {

/// How an answer ends early: not at all, by closing the connection instead of answering, or by
/// closing it after the head and the first half of the body (rounded down).
enum class Cut : std::uint8_t { none, before_answer, mid_body };

/// One scripted answer. The head is the status line, "Content-Length" with the body's size, then
/// `headers` in order (and "Connection: close" when the client asked for it).
struct Answer {
  std::uint16_t status = 200;
  std::string body{};
  std::vector<HeaderLine> headers{};
  std::chrono::milliseconds delay{0};  // waited after the request was read, before answering
  Cut cut = Cut::none;
};

/// How a served collection takes a page's "$top" and "$skip": as the tracker does, or as a
/// tracker (or a proxy in front of it) that ignores one of them or both. A page that ignores
/// "$skip" starts at the first element; one that ignores "$top" runs to the last.
enum class Paging : std::uint8_t { honoured, ignores_skip, ignores_top, ignores_both };

/// The pages a collection that ignores "$skip" serves before it answers 400 instead, so that a
/// client that never stops paging fails in a bounded number of requests.
inline constexpr std::size_t hostile_page_limit = 10;

/// A redirect answer: `status` with a "Location: {location}" header and an empty body.
[[nodiscard]] Answer redirect(std::uint16_t status, std::string location);

/// Certificates made at test time: a CA and a server certificate it signed for 127.0.0.1 and
/// localhost (EC P-256, valid from an hour ago for two days). Throws std::runtime_error when
/// OpenSSL fails.
struct TestPki {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};
[[nodiscard]] TestPki make_test_pki();

/// An in-process HTTP (or HTTPS) server on 127.0.0.1 with a free port, run by a thread of its own
/// from construction to destruction. Routes (scripted ones and collections) are tried in the order
/// they were added; the first whose method and target match answers. A route target with "?" must
/// equal the whole request target; one without "?" must equal the part before any "?". A route
/// answers with its answers in order and repeats the last one; a request no route answers gets 404
/// with the body "no answer for {method} {target}". Connections are kept alive unless the client
/// asks to close. Every member function is safe from any thread.
class FakeTracker {
 public:
  enum class Scheme : std::uint8_t { http, https };

  /// The scripted answers of one method and target.
  class Route {
   public:
    /// Appends an answer with this status and body.
    Route& reply(std::uint16_t status, std::string body);
    /// Appends an answer.
    Route& reply(Answer answer);

   private:
    friend class FakeTracker;
    Route(FakeTracker* owner, std::string method, std::string target, bool any)
        : owner_(owner), method_(std::move(method)), target_(std::move(target)), any_(any) {}
    [[nodiscard]] bool matches(std::string_view method, std::string_view target) const;
    // Whether the route can answer: it has an answer left, or it serves a collection.
    [[nodiscard]] bool answers() const { return collection_ || !answers_.empty(); }
    // The page of the collection that `target`'s "$top" and "$skip" ask for, as `paging_` takes
    // them; counts the pages served.
    [[nodiscard]] Answer collection_page(std::string_view target);

    FakeTracker* owner_;
    std::string method_;
    std::string target_;
    bool any_;
    std::deque<Answer> answers_;
    std::optional<std::vector<std::string>> collection_;
    Paging paging_ = Paging::honoured;
    std::size_t pages_served_ = 0;
  };

  /// Starts listening; throws std::system_error when no port can be bound. HTTPS makes a fresh
  /// `TestPki` whose CA `ca_pem()` gives.
  explicit FakeTracker(Scheme scheme = Scheme::http);
  ~FakeTracker();
  FakeTracker(const FakeTracker&) = delete;
  FakeTracker& operator=(const FakeTracker&) = delete;

  /// A route for requests with this method and target (see the class comment for matching).
  Route& on(std::string method, std::string target);
  /// A route for every request, whatever its method and target.
  Route& on_any();
  /// A route for GETs of the collection at `target` that answers as the tracker pages one: status
  /// 200 and a JSON array of the `elements` (each a JSON text) from index "$skip" on (0 when the
  /// request has none), at most "$top" of them, or at most 42 when the request has no "$top"; a
  /// "$skip" past the end gives the empty array. The request target matches with its "$top" and
  /// "$skip" parameters taken out of the query, by the rule of `on` for `target`. A `paging` other
  /// than `honoured` leaves out what it ignores; one that ignores "$skip" answers its first
  /// `hostile_page_limit` requests so, and every later one with 400 and the body "paged {n}
  /// times" (n counting that request).
  void serve_collection(std::string target, std::vector<std::string> elements,
                        Paging paging = Paging::honoured);

  /// "http://127.0.0.1:{port}" or "https://127.0.0.1:{port}", without a trailing slash.
  [[nodiscard]] std::string base_url() const;
  [[nodiscard]] std::uint16_t port() const { return port_; }
  /// The PEM of the CA that signed the HTTPS certificate; empty for HTTP.
  [[nodiscard]] const std::string& ca_pem() const { return ca_pem_; }

  /// Every request read so far, in the order they were read.
  [[nodiscard]] std::vector<RecordedRequest> requests() const;

  /// Holds every answer back until `count` requests have been read in all (then sends the held
  /// ones); 0 releases at once. Proves requests are in flight at the same time without timing.
  void hold_answers_until(std::size_t count);

 private:
  struct Server;
  friend struct Server;

  // Records the request and picks its answer.
  Answer take_answer(const RecordedRequest& request);

  mutable std::mutex mutex_;
  std::deque<Route> routes_;
  std::vector<RecordedRequest> requests_;
  std::size_t hold_until_ = 0;
  Scheme scheme_;
  std::uint16_t port_ = 0;
  std::string ca_pem_;
  std::unique_ptr<Server> server_;
};

}  // namespace test_support
