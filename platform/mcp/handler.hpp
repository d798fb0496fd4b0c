// platform/mcp/handler.hpp - what the MCP service asks of the server side, and the method table
// that answers it: one row per method, its params read by its record.
#pragma once

#include <asio.hpp>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json/value.hpp"
#include "platform/mcp/message.hpp"
#include "platform/mcp/protocol.hpp"

namespace platform::mcp {

/// A request's reply still to be made: the handler's work for the request, done when awaited.
using PendingReply = asio::awaitable<Reply>;

/// The server side of the protocol, shared by every request task on any worker thread.
class Handler {
 public:
  virtual ~Handler() = default;

  /// Answers the handshake's "initialize"; the service then lowers the version to the client's
  /// when that sorts lower. Never fails.
  [[nodiscard]] virtual InitializeResult initialize(const InitializeParams& params) const = 0;

  /// The reply to a request of `method` with `params` (an object, or null when absent), made when
  /// awaited; none when the handler has no such method or the params do not fit its record.
  [[nodiscard]] virtual std::optional<PendingReply> start(std::string_view method,
                                                          json::Value params,
                                                          RequestContext context) const = 0;
};

/// The reply to a request: the handler's, or when it has none for the method, error -32601 with
/// the method text as message.
[[nodiscard]] PendingReply answer(const Handler& handler, std::string method, json::Value params,
                                  RequestContext context);

/// A reply that is made already.
[[nodiscard]] PendingReply ready_reply(Reply reply);

/// The methods a server answers, one row each: the method (its name and params record) and its
/// handler. "initialize" has its row from the start. A handler is called with the params record
/// and returns the result, a `std::expected` of the result and an `ErrorData`, or (called with the
/// request's context too) an `asio::awaitable` of that `std::expected`. Built once, then shared
/// unchanged by every request.
class MethodTable final : public Handler {
 public:
  using Initialize = std::function<InitializeResult(const InitializeParams&)>;

  explicit MethodTable(Initialize initialize);

  /// Adds the row of `method`; a later row of the same method replaces it.
  template <class Params, class F>
  MethodTable& on(Method<Params> method, F handler);

  InitializeResult initialize(const InitializeParams& params) const override;
  std::optional<PendingReply> start(std::string_view method, json::Value params,
                                    RequestContext context) const override;

 private:
  // Reads the params and, when they fit, hands back the handler's pending reply.
  using Start = std::function<std::optional<PendingReply>(json::Value, RequestContext)>;
  struct Row {
    std::string_view name;
    Start start;
  };
  void add(std::string_view name, Start start);

  Initialize initialize_;
  std::vector<Row> rows_;
};

namespace detail {

template <class T>
struct is_expected : std::false_type {};
template <class T>
struct is_expected<std::expected<T, ErrorData>> : std::true_type {};

template <class T>
Reply reply_of(const RequestId& id, T outcome) {
  if constexpr (is_expected<T>::value) {
    return outcome_reply(id, std::move(outcome));
  } else {
    return result_reply(id, outcome);
  }
}

// Runs a row's handler when awaited. The handler lives in the table, which outlives every request.
template <class Params, class F>
asio::awaitable<Reply> run_row(const F& handler, Params params, RequestContext context) {
  if constexpr (std::is_invocable_v<const F&, Params, RequestContext>) {
    // Named, not a temporary inside the co_await: g++ 12 may destroy such a temporary twice.
    RequestId id = context.id;
    auto outcome = co_await handler(std::move(params), std::move(context));
    co_return reply_of(id, std::move(outcome));
  } else {
    co_return reply_of(context.id, handler(std::move(params)));
  }
}

}  // namespace detail

template <class Params, class F>
MethodTable& MethodTable::on(Method<Params> method, F handler) {
  add(method.name,
      [handler = std::move(handler)](json::Value params,
                                     RequestContext context) -> std::optional<PendingReply> {
        auto read = read_params<Params>(std::move(params));
        if (!read) return std::nullopt;
        return detail::run_row(handler, std::move(*read), std::move(context));
      });
  return *this;
}

}  // namespace platform::mcp
