// platform/mcp/service.cpp - the session loop (handshake, then requests), the writer, request
// tasks and draining.
//
// One loop reads the input a message at a time. Its first state is "awaiting initialize": it runs
// in the task that calls `serve`, answers pings and unreadable lines and writes those replies
// itself, since nothing else has a line to write yet, and so no worker wakes before the first
// request. Once the initialize reply is out it goes on, serving, on a strand of the first worker,
// beside the one writer, which is started then and drains the reply queue: each request's reply
// and each parse-error reply, all those that are waiting in one write, so each line is written
// whole and nothing else writes. Request tasks fill the workers a few at a time, the service's
// own first (`Placement`), and touch nothing of the service but the queue.
#include "platform/mcp/service.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "platform/json/writer.hpp"
#include "platform/log/log.hpp"
#include "platform/mcp/message.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/sync.hpp"

namespace platform::mcp {

namespace detail {

// How a parse-error reply's write went, for the loop that waits on it: the failure's text, if
// any, is set before `done`.
struct Delivery {
  runtime::Event done;
  std::optional<std::string> error;
};

// A request between its start and the writer: its entry among the running requests, and the
// worker it runs on.
struct RunningRequest {
  RequestId id;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::size_t worker = 0;
};

// One line for the writer: a request's reply, or a parse-error reply that the loop waits on.
struct Outgoing {
  std::string line;
  std::optional<RunningRequest> request;
  std::shared_ptr<Delivery> delivery;
};

// Which worker a request runs on: the first, in order, with fewer than `calls_per_worker`
// requests running; when every worker has that many, the least busy one (the first of them on a
// tie). Calls made one at a time thus never leave the service's own thread, and a few calls at
// once share a worker instead of each keeping an otherwise idle thread waking and sleeping for
// every event of its own. A request counts from its choice until the writer has taken its reply.
// Strand only.
class Placement {
 public:
  static constexpr std::size_t calls_per_worker = 4;

  explicit Placement(std::size_t workers) : running_(workers, 0) {}

  std::size_t choose() {
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < running_.size(); ++i) {
      if (running_[i] < calls_per_worker) {
        chosen = i;
        break;
      }
      if (running_[i] < running_[chosen]) chosen = i;
    }
    ++running_[chosen];
    return chosen;
  }

  void release(std::size_t worker) { --running_[worker]; }

 private:
  std::vector<std::size_t> running_;
};

struct ServiceState {
  ServiceState(std::vector<asio::any_io_executor> workers_in,
               std::shared_ptr<const Handler> handler_in, std::shared_ptr<Transport> transport_in,
               ServeOptions options_in)
      : workers(std::move(workers_in)),
        strand(asio::make_strand(workers.front())),
        handler(std::move(handler_in)),
        transport(std::move(transport_in)),
        options(options_in),
        replies(options.reply_queue),
        placement(workers.size()),
        drain_timer(strand) {}

  std::vector<asio::any_io_executor> workers;
  asio::strand<asio::any_io_executor> strand;
  std::shared_ptr<const Handler> handler;
  std::shared_ptr<Transport> transport;
  ServeOptions options;

  // The loop's: in the handshake's task, then on the strand.
  LineSplitter lines;
  bool input_ended = false;
  bool serving = false;  // once the initialize reply is out
  std::optional<HandshakeError> handshake_failure;
  std::string peer_info;

  // Output: the handshake's task writes its own lines, then the writer alone writes. Set after a
  // failed write.
  bool output_closed = false;
  runtime::Channel<Outgoing> replies;

  // Strand only, while serving.
  std::unordered_map<RequestId, std::shared_ptr<std::atomic<bool>>> running;
  std::size_t in_flight = 0;
  Placement placement;
  bool ending = false;
  bool finished = false;
  bool writer_ended = false;
  std::string quit_reason;
  asio::steady_timer drain_timer;
  std::chrono::steady_clock::time_point drain_deadline;

  runtime::Event done;
};

}  // namespace detail

namespace {

using detail::Delivery;
using detail::Outgoing;
using detail::RunningRequest;
using State = detail::ServiceState;
using log::Level;

constexpr std::string_view service_target = "platform::mcp::service";
constexpr std::string_view transport_target = "platform::mcp::transport";
const log::Span serve_span{"serve_inner", Level::info, service_target};

const std::string closed_error = "Transport is closed";
// A batch of replies stops growing at this size; the rest wait for the next write.
constexpr std::size_t batch_bytes = 1 << 20;

// Logs with the message's compact JSON as a field, building it only when the event passes.
void emit_with_message(Level level, std::string_view message, std::string_view field,
                       const json::Value& value, const std::optional<RequestId>& id,
                       const log::Span* span) {
  if (!log::enabled(level, service_target)) return;
  const std::string rendered = json::to_compact(value);
  if (id) {
    const std::string id_rendered = compact_json(*id);
    log::emit(level, service_target, message,
              {log::display("id", id_rendered), log::display(field, rendered)}, span);
  } else {
    log::emit(level, service_target, message, {log::display(field, rendered)}, span);
  }
}

void trace_event(std::string_view what) {
  log::emit(Level::trace, service_target, "new event", {log::display("event", what)}, &serve_span);
}

void log_unreadable(const Unreadable& m, std::string_view line, const log::Span* span) {
  if (m.reader_failed && log::enabled(Level::debug, transport_target)) {
    const std::string text =
        "Failed to parse message receive: " + std::string(line) + " | Error: " + m.reason;
    log::emit(Level::debug, transport_target, text, {}, span);
  }
  if (log::enabled(Level::debug, transport_target)) {
    log::emit(Level::debug, transport_target, "Parse error on incoming message: " + m.reason, {},
              span);
  }
}

void log_skipped(const Skipped& m, const log::Span* span) {
  if (m.traced && log::enabled(Level::trace, transport_target)) {
    log::emit(Level::trace, transport_target,
              "Ignoring non-MCP notification '" + m.method + "' for compatibility", {}, span);
  }
}

// A request's reply as the service's DEBUG or WARN event.
void log_reply(const RequestId& id, const Reply& reply) {
  if (reply.error) {
    if (!log::enabled(Level::warn, service_target)) return;
    const std::string id_rendered = compact_json(id);
    // The code and the message; any data stays out of the log.
    const std::string error =
        compact_json(ErrorData{reply.error->code, reply.error->message, std::nullopt});
    log::emit(Level::warn, service_target, "response error",
              {log::display("id", id_rendered), log::display("error", error)}, &serve_span);
    return;
  }
  if (!log::enabled(Level::debug, service_target)) return;
  const std::string id_rendered = compact_json(id);
  log::emit(Level::debug, service_target, "response message",
            {log::display("id", id_rendered), log::display("result", reply.result_json())},
            &serve_span);
}

// The next framed line; none at the end of input or after a failed read.
asio::awaitable<std::optional<std::string>> next_line(std::shared_ptr<State> s,
                                                      const log::Span* span) {
  while (true) {
    if (auto line = s->lines.next()) co_return line;
    if (s->input_ended) co_return std::nullopt;
    auto bytes = co_await s->transport->read();
    if (!bytes) {
      // A failed stream ends here; a partial line before the failure is not trusted as a line.
      log::emit(Level::error, transport_target, "Error reading from stream: " + bytes.error(), {},
                span);
      s->input_ended = true;
      co_return std::nullopt;
    }
    if (bytes->empty()) {
      s->input_ended = true;
      co_return s->lines.finish();
    }
    s->lines.feed(*bytes);
  }
}

// Writes `text` unless the output is closed; a failed write closes it.
asio::awaitable<std::expected<void, std::string>> write_out(const std::shared_ptr<State>& s,
                                                            std::string text) {
  if (s->output_closed) co_return std::unexpected(closed_error);
  auto written = co_await s->transport->write(std::move(text));
  if (!written) s->output_closed = true;
  co_return written;
}

// Writes the parse-error reply and waits until it is out: itself while awaiting initialize, else
// through the writer, which may take other replies with it. The write's failure text, or
// "Transport is closed" when the service ended before writing it.
asio::awaitable<std::expected<void, std::string>> write_parse_error(std::shared_ptr<State> s) {
  std::string line = parse_error_line();
  if (!s->serving) {
    auto written = co_await write_out(s, std::move(line));
    co_return written;
  }
  auto delivery = std::make_shared<Delivery>();
  Outgoing reply{std::move(line), std::nullopt, delivery};
  const bool queued = co_await s->replies.send(std::move(reply));
  if (!queued) co_return std::unexpected(closed_error);
  co_await delivery->done.wait();
  if (delivery->error) co_return std::unexpected(std::move(*delivery->error));
  co_return std::expected<void, std::string>{};
}

asio::awaitable<void> finish_after_drain(std::shared_ptr<State> s) {
  if (s->in_flight > 0) {
    // Woken early by the writer when the last running request's reply is out.
    auto [ec] =
        co_await s->drain_timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    (void)ec;
  }
  if (s->in_flight > 0) {
    log::emit(Level::warn, service_target, "timed out draining in-flight responses", {},
              &serve_span);
  }
  s->finished = true;
  // A write in progress ends first and nothing is written after it; but the deadline holds for
  // it too, since a client that no longer reads can block it for good. Once the deadline has
  // passed, that write is given up and the service ends under it.
  s->replies.close();
  while (!s->writer_ended && std::chrono::steady_clock::now() < s->drain_deadline) {
    // Woken early by the writer's end.
    s->drain_timer.expires_at(s->drain_deadline);
    auto [ec] =
        co_await s->drain_timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    (void)ec;
  }
  if (!s->writer_ended) s->transport->abandon();
  log::emit(Level::info, service_target, "serve finished",
            {log::display("quit_reason", s->quit_reason)}, &serve_span);
  s->done.set();
}

// On the strand: stops reading and gives running requests `limit` to deliver their replies.
void start_drain(const std::shared_ptr<State>& s, std::string reason,
                 std::chrono::milliseconds limit, std::string_view event) {
  if (s->ending) return;
  s->ending = true;
  s->quit_reason = std::move(reason);
  log::emit(Level::info, service_target, event, {}, &serve_span);
  s->drain_deadline = std::chrono::steady_clock::now() + limit;
  s->drain_timer.expires_at(s->drain_deadline);
  runtime::spawn(s->strand, finish_after_drain(s));
}

asio::awaitable<void> run_request(std::shared_ptr<State> s, PendingReply pending,
                                  RunningRequest request) {
  Reply reply = co_await std::move(pending);
  log_reply(request.id, reply);
  // False only once the service has finished: the reply is then abandoned.
  Outgoing finished{std::move(reply.line), std::move(request), nullptr};
  co_await s->replies.send(std::move(finished));
}

void start_request(const std::shared_ptr<State>& s, Request request) {
  trace_event("request");
  emit_with_message(Level::debug, "received request", "request", request.message, request.id,
                    &serve_span);
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  s->running.insert_or_assign(request.id, cancelled);
  ++s->in_flight;
  const std::size_t worker = s->placement.choose();
  json::Value params = take_params(request.message);
  PendingReply pending = answer(*s->handler, std::move(request.method), std::move(params),
                                RequestContext{request.id, cancelled});
  runtime::spawn(s->workers[worker],
                 run_request(s, std::move(pending),
                             RunningRequest{std::move(request.id), std::move(cancelled), worker}));
}

void handle_notification(const std::shared_ptr<State>& s, Notification& notification) {
  trace_event("notification");
  emit_with_message(Level::info, "received notification", "notification", notification.message,
                    std::nullopt, &serve_span);
  if (notification.method == "notifications/cancelled") {
    if (auto cancellation = read_cancellation(take_params(notification.message))) {
      auto it = s->running.find(cancellation->request_id.id);
      if (it != s->running.end()) {
        const std::string id = compact_json(cancellation->request_id.id);
        const std::string reason =
            cancellation->reason ? compact_json(*cancellation->reason) : std::string("none");
        log::emit(Level::info, service_target, "cancelled",
                  {log::display("id", id), log::display("reason", reason)}, &serve_span);
        it->second->store(true);
      }
    }
  }
  // Nothing else reacts to a notification, so none needs a task of its own.
  if (notification.method == "notifications/initialized") {
    log::emit(Level::info, service_target, "client initialized", {}, &serve_span);
  }
}

void handle_peer_error(const ErrorResponse& error) {
  trace_event("error");
  // The server sends no requests, so no reply from the client can match one.
  if (!error.id && log::enabled(Level::debug, service_target)) {
    const json::Value* member = error.message.find("error");
    const std::string rendered = json::to_compact(member == nullptr ? json::Value() : *member);
    log::emit(Level::debug, service_target, "received id-less peer error",
              {log::display("error", rendered)}, &serve_span);
  }
}

HandshakeError send_failed(const State& s, const std::string& io_error, std::string when) {
  return HandshakeError{HandshakeError::Kind::send_failed,
                        "Transport [" + std::string(s.transport->name()) + "] error: " + io_error,
                        std::move(when)};
}

// The whole message of any kind that carries one.
const json::Value& message_of(const Message& m) {
  static const json::Value none;
  if (const auto* r = std::get_if<Request>(&m)) return r->message;
  if (const auto* n = std::get_if<Notification>(&m)) return n->message;
  if (const auto* r = std::get_if<Response>(&m)) return r->message;
  if (const auto* e = std::get_if<ErrorResponse>(&m)) return e->message;
  return none;
}

// One message while awaiting initialize: a ping is answered by the handler and the wait goes on
// (true); a fitting "initialize" is answered and ends the handshake; anything else fails it.
asio::awaitable<bool> handshake_step(std::shared_ptr<State> s, Message m) {
  if (auto* request = std::get_if<Request>(&m)) {
    // The params are read from a copy, so that a message that does not fit is shown whole.
    const json::Value* found = request->message.find("params");
    json::Value params = found == nullptr ? json::Value() : *found;
    if (request->method == method::initialize.name) {
      if (auto init = read_params<InitializeParams>(std::move(params))) {
        // Fitting params are an object.
        if (log::enabled(Level::info, service_target)) s->peer_info = json::to_compact(*found);
        InitializeResult result = s->handler->initialize(*init);
        std::string version(negotiated_version(result.protocol_version, init->protocol_version));
        result.protocol_version = std::move(version);
        Reply reply = result_reply(request->id, result);
        auto written = co_await write_out(s, std::move(reply.line));
        if (!written) {
          s->handshake_failure = send_failed(*s, written.error(), "sending initialize response");
        } else {
          s->serving = true;
        }
        co_return false;
      }
    } else if (request->method == method::ping.name) {
      RequestContext context{request->id, std::make_shared<std::atomic<bool>>(false)};
      if (auto pending = s->handler->start(request->method, std::move(params), context)) {
        Reply reply = co_await std::move(*pending);
        auto written = co_await write_out(s, std::move(reply.line));
        if (written) co_return true;
        s->handshake_failure = send_failed(*s, written.error(), "sending pre-init ping response");
        co_return false;
      }
    }
  }
  s->handshake_failure =
      HandshakeError{HandshakeError::Kind::expect_initialize, json::to_compact(message_of(m)), ""};
  co_return false;
}

// The session loop: reads the messages one at a time in arrival order and handles each as the
// state says. Awaiting initialize (in the handshake's task), it ends when the initialize reply is
// out or the handshake has failed; serving (started again on the strand), when the input ends or
// the service ends.
asio::awaitable<void> read_messages(std::shared_ptr<State> s) {
  const log::Span* span = s->serving ? &serve_span : nullptr;
  if (s->serving && s->options.before_requests) co_await s->options.before_requests();
  while (true) {
    auto line = co_await next_line(s, span);
    if (s->ending) co_return;  // cancelled while the read was in flight
    if (!line) break;
    Message m = classify(*line);
    if (const auto* unreadable = std::get_if<Unreadable>(&m)) {
      log_unreadable(*unreadable, *line, span);
      // Reading goes on only once the reply is out, as if written here. If it cannot be, nobody
      // can be told about unreadable lines any more: the input counts as ended (the writer has
      // logged the failure).
      auto written = co_await write_parse_error(s);
      if (!written) break;
      continue;
    }
    if (const auto* skipped = std::get_if<Skipped>(&m)) {
      log_skipped(*skipped, span);
      continue;
    }
    if (!s->serving) {
      const bool go_on = co_await handshake_step(s, std::move(m));
      if (!go_on) co_return;
      continue;
    }
    if (auto* request = std::get_if<Request>(&m)) {
      start_request(s, std::move(*request));
    } else if (auto* notification = std::get_if<Notification>(&m)) {
      handle_notification(s, *notification);
    } else if (const auto* error = std::get_if<ErrorResponse>(&m)) {
      handle_peer_error(*error);
    } else {
      trace_event("response");
    }
  }
  if (!s->serving) {
    s->handshake_failure =
        HandshakeError{HandshakeError::Kind::connection_closed, "initialize request", ""};
    co_return;
  }
  start_drain(s, "closed", s->options.drain_after_end_of_input, "input stream terminated");
}

void tell(const Outgoing& out, const std::string* error) {
  if (!out.delivery) return;
  if (error != nullptr) out.delivery->error = *error;
  out.delivery->done.set();
}

asio::awaitable<void> write_replies(std::shared_ptr<State> s) {
  std::vector<Outgoing> batch;
  while (true) {
    auto first = co_await s->replies.receive();
    if (!first) break;
    if (s->finished) {
      // What is still queued when the service has finished is never written.
      tell(*first, &closed_error);
      continue;
    }
    // Every reply already waiting goes out with this one in a single write.
    batch.clear();
    std::size_t bytes = first->line.size();
    batch.push_back(std::move(*first));
    while (bytes < batch_bytes) {
      auto more = s->replies.try_receive();
      if (!more) break;
      bytes += more->line.size();
      batch.push_back(std::move(*more));
    }
    for (const Outgoing& out : batch) {
      if (!out.request) continue;
      trace_event("reply");
      s->placement.release(out.request->worker);
    }
    std::string text = std::move(batch.front().line);
    if (batch.size() > 1) {
      text.reserve(bytes);
      for (std::size_t i = 1; i < batch.size(); ++i)
        text += batch[i].line;
    }
    // Named, not a temporary inside the co_await: g++ 12 may destroy such a temporary twice.
    auto written = co_await write_out(s, std::move(text));
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const Outgoing& out = batch[i];
      // As if written one by one: the first line meets the failure, the later ones the output
      // that it closed.
      const std::string* error = written ? nullptr : i == 0 ? &written.error() : &closed_error;
      if (error != nullptr) {
        log::emit(
            Level::error, service_target,
            s->ending ? "failed to send pending response during drain" : "fail to response message",
            {log::display("error", *error)}, &serve_span);
      }
      tell(out, error);
      if (!out.request) continue;
      auto it = s->running.find(out.request->id);
      if (it != s->running.end() && it->second == out.request->cancelled) s->running.erase(it);
      --s->in_flight;
    }
    if (s->ending && s->in_flight == 0) s->drain_timer.cancel();
  }
  s->writer_ended = true;
  // While draining, the service waits for this.
  if (s->ending) s->drain_timer.cancel();
}

}  // namespace

std::string to_text(const HandshakeError& error) {
  switch (error.kind) {
    case HandshakeError::Kind::connection_closed:
      return "connection closed: " + error.detail;
    case HandshakeError::Kind::expect_initialize:
      return "expect initialized request, but received: " + error.detail;
    case HandshakeError::Kind::send_failed:
      return "Send message error " + error.detail + ", when " + error.when;
  }
  return error.detail;
}

asio::awaitable<void> Service::wait() {
  auto state = state_;
  co_await state->done.wait();
}

void Service::cancel() {
  asio::post(state_->strand, [s = state_] {
    start_drain(s, "cancelled", s->options.drain_after_cancel, "task cancelled");
  });
}

asio::awaitable<std::expected<Service, HandshakeError>> serve(
    std::vector<asio::any_io_executor> workers, std::shared_ptr<const Handler> handler,
    std::shared_ptr<Transport> transport, ServeOptions options) {
  if (workers.empty()) runtime::fatal("an MCP service needs at least one worker");
  auto s = std::make_shared<State>(std::move(workers), std::move(handler), std::move(transport),
                                   options);
  // The handshake, in this task.
  co_await read_messages(s);
  if (s->handshake_failure) co_return std::unexpected(std::move(*s->handshake_failure));
  log::emit(Level::info, service_target, "Service initialized as server",
            {log::display("peer_info", s->peer_info)});
  runtime::spawn(s->strand, write_replies(s));
  runtime::spawn(s->strand, read_messages(s));
  co_return Service(s);
}

}  // namespace platform::mcp
