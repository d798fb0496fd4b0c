// bench/e2e/fake_tracker.hpp - a fast HTTP/1.1 keep-alive server of fixed answers on 127.0.0.1.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench_e2e {

/// Serves GET requests from a fixed table of request targets on an ephemeral port of 127.0.0.1,
/// from its own threads, until destroyed. A known target gets 200 with its JSON body, any other
/// 404 with an empty body; nothing is logged. Connections are kept alive and may pipeline.
class FakeTracker {
 public:
  /// Starts listening at once; a socket that cannot be opened stops the process with a message.
  FakeTracker(std::vector<std::pair<std::string, std::string>> answers, std::size_t threads);
  ~FakeTracker();
  FakeTracker(const FakeTracker&) = delete;
  FakeTracker& operator=(const FakeTracker&) = delete;

  /// The port it listens on.
  [[nodiscard]] std::uint16_t port() const;
  /// Requests answered with a known target since start.
  [[nodiscard]] std::uint64_t answered() const;
  /// Requests whose target was unknown (answered 404) since start.
  [[nodiscard]] std::uint64_t unknown() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bench_e2e
