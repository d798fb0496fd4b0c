// platform/mcp/service.cpp - handshake, the reading and writing loops, request tasks, draining.
//
// Every line goes out through one bounded queue to one writer (the handshake's replies, parse-error
// replies and the replies of finished requests, all those that are waiting in one write), so each
// is written whole and nothing else writes. During the handshake the writer runs on the executor
// of the task that performs it, so that no worker wakes before the first request; then a writer
// on a strand of the first worker takes over, beside the reader (reads lines, starts request
// tasks, handles notifications). Request tasks fill the workers a few at a time, the service's
// own first (`pick_worker`), and touch nothing of the service but the queue.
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

// How a queued line's write went, for the task that waits on it: the failure's text, if any, is
// set before `done`.
struct Delivery {
  runtime::Event done;
  std::optional<std::string> error;
};

// One line (or, for a request, its reply) for the writer.
struct Reply {
  enum class Kind : std::uint8_t {
    request,      // a request's reply; counted as running until the writer takes it
    parse_error,  // the reply to an unreadable line after the handshake
    handshake,    // a reply during the handshake; a failure is the handshake's, not logged
    handover,     // no line: the handshake's writer ends here, the service's takes over
  };
  Kind kind = Kind::request;
  std::string text;
  RequestId id;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::size_t worker = 0;              // where the request ran
  std::shared_ptr<Delivery> delivery;  // the waiting task of a line that is no request's reply
};

struct ServiceState {
  ServiceState(std::vector<asio::any_io_executor> workers_in, std::shared_ptr<Handler> handler_in,
               std::shared_ptr<Transport> transport_in, ServeOptions options_in)
      : workers(std::move(workers_in)),
        strand(asio::make_strand(workers.front())),
        handler(std::move(handler_in)),
        transport(std::move(transport_in)),
        options(options_in),
        replies(options.reply_queue),
        drain_timer(strand),
        running_on(workers.size(), 0) {}

  std::vector<asio::any_io_executor> workers;
  asio::strand<asio::any_io_executor> strand;
  std::shared_ptr<Handler> handler;
  std::shared_ptr<Transport> transport;
  ServeOptions options;

  // Input: used by the handshake, then by the reader alone.
  LineSplitter lines;
  bool input_ended = false;

  // Output, the writer's alone (the handshake's, then the service's): set after a failed write.
  bool output_closed = false;

  runtime::Channel<Reply> replies;
  runtime::Event writer_done;

  // Strand only, after the handshake.
  std::unordered_map<RequestId, std::shared_ptr<std::atomic<bool>>> running;
  std::size_t in_flight = 0;
  bool ending = false;
  bool finished = false;
  bool writer_ended = false;
  std::string quit_reason;
  asio::steady_timer drain_timer;
  std::chrono::steady_clock::time_point drain_deadline;
  // Request tasks per worker whose reply the writer has not yet taken.
  std::vector<std::size_t> running_on;

  runtime::Event done;
};

}  // namespace detail

namespace {

using detail::Delivery;
using detail::Reply;
using State = detail::ServiceState;
using log::Level;

constexpr std::string_view service_target = "platform::mcp::service";
constexpr std::string_view transport_target = "platform::mcp::transport";
const log::Span serve_span{"serve_inner", Level::info, service_target};

const std::string parse_error_reply_text = parse_error_reply();
const std::string closed_error = "Transport is closed";
// A batch of replies stops growing at this size; the rest wait for the next write.
constexpr std::size_t batch_bytes = 1 << 20;

std::string id_text(const RequestId& id) {
  std::string out;
  append_id(out, id);
  return out;
}

// Logs with the message's compact JSON as a field, building it only when the event passes.
void emit_with_message(Level level, std::string_view message, std::string_view field,
                       const json::Value& value, const std::optional<RequestId>& id,
                       const log::Span* span) {
  if (!log::enabled(level, service_target)) return;
  const std::string rendered = json::to_compact(value);
  if (id) {
    const std::string id_rendered = id_text(*id);
    log::emit(level, service_target, message,
              {log::display("id", id_rendered), log::display(field, rendered)}, span);
  } else {
    log::emit(level, service_target, message, {log::display(field, rendered)}, span);
  }
}

void trace_event(std::string_view what) {
  log::emit(Level::trace, service_target, "new event", {log::display("event", what)}, &serve_span);
}

void log_unreadable(const Message& m, std::string_view line, const log::Span* span) {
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

void log_skipped(const Message& m, const log::Span* span) {
  if (m.traced && log::enabled(Level::trace, transport_target)) {
    log::emit(Level::trace, transport_target,
              "Ignoring non-MCP notification '" + m.method_name + "' for compatibility", {}, span);
  }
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

// Hands one line that is no request's reply to the writer and waits until it is written: the
// write's failure text, or "Transport is closed" when the service ended before writing it.
asio::awaitable<std::expected<void, std::string>> write_line(std::shared_ptr<State> s,
                                                             Reply::Kind kind, std::string text) {
  auto delivery = std::make_shared<Delivery>();
  Reply line{kind, std::move(text), {}, nullptr, 0, delivery};
  const bool queued = co_await s->replies.send(std::move(line));
  if (!queued) co_return std::unexpected(closed_error);
  co_await delivery->done.wait();
  if (delivery->error) co_return std::unexpected(std::move(*delivery->error));
  co_return std::expected<void, std::string>{};
}

// Ends the writer after the lines it has been given, and waits for it.
asio::awaitable<void> stop_writer(std::shared_ptr<State> s) {
  s->replies.close();
  co_await s->writer_done.wait();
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

// A result's compact JSON for the log, and its reply line.
const std::string& result_json(const RawJson& result) {
  return result.text;
}
std::string result_json(const InitializeResult& result) {
  return to_json(result);
}
std::string result_json(const CallToolResult& result) {
  return to_json(result);
}
std::string result_line(const RequestId& id, const RawJson& result) {
  return encode_result(id, result.text);
}
std::string result_line(const RequestId& id, const InitializeResult& result) {
  return encode_result(id, result);
}
std::string result_line(const RequestId& id, const CallToolResult& result) {
  return encode_result(id, result);
}

// The reply line of a request's outcome, logged as the service's DEBUG or WARN event.
template <class Result>
std::string reply_line(const RequestId& id, const std::expected<Result, ErrorData>& outcome) {
  if (outcome) {
    if (log::enabled(Level::debug, service_target)) {
      const std::string id_rendered = id_text(id);
      const std::string rendered = result_json(*outcome);
      log::emit(Level::debug, service_target, "response message",
                {log::display("id", id_rendered), log::display("result", rendered)}, &serve_span);
    }
    return result_line(id, *outcome);
  }
  if (log::enabled(Level::warn, service_target)) {
    const std::string rendered = id_text(id);
    std::string error = "{\"code\":" + std::to_string(outcome.error().code) + ",\"message\":";
    json::append_quoted(error, outcome.error().message);
    error += '}';
    log::emit(Level::warn, service_target, "response error",
              {log::display("id", rendered), log::display("error", error)}, &serve_span);
  }
  return encode_error(id, outcome.error());
}

asio::awaitable<void> run_request(std::shared_ptr<State> s, RequestId id, TypedRequest request,
                                  std::shared_ptr<std::atomic<bool>> cancelled,
                                  std::size_t worker) {
  std::string text;
  if (auto* call = std::get_if<CallToolParams>(&request)) {
    // Arguments of awaited calls are named, never temporaries: g++ 12 destroys some temporaries
    // of a co_await expression twice.
    RequestContext context{id, cancelled};
    CallToolOutcome outcome = co_await s->handler->call_tool(std::move(*call), std::move(context));
    text = reply_line(id, outcome);
  } else if (auto* init = std::get_if<InitializeParams>(&request)) {
    // After the handshake the server's own version stands: nothing is negotiated any more.
    const std::expected<InitializeResult, ErrorData> result =
        s->handler->initialize(std::move(*init));
    text = reply_line(id, result);
  } else {
    const std::expected<RawJson, ErrorData> outcome =
        s->handler->answer(std::move(std::get<Request>(request)));
    text = reply_line(id, outcome);
  }
  // False only once the service has finished: the reply is then abandoned.
  Reply finished{Reply::Kind::request, std::move(text), std::move(id),
                 std::move(cancelled), worker,          nullptr};
  co_await s->replies.send(std::move(finished));
}

// The first worker, in order, with fewer than `calls_per_worker` calls running; when every worker
// has that many, the least busy one (the first of them on a tie). Calls made one at a time thus
// never leave the service's own thread, and a few calls at once share a worker instead of each
// keeping an otherwise idle thread waking and sleeping for every event of its own.
constexpr std::size_t calls_per_worker = 4;

std::size_t pick_worker(const std::vector<std::size_t>& running_on) {
  std::size_t least = 0;
  for (std::size_t i = 0; i < running_on.size(); ++i) {
    if (running_on[i] < calls_per_worker) return i;
    if (running_on[i] < running_on[least]) least = i;
  }
  return least;
}

void start_request(const std::shared_ptr<State>& s, Message m) {
  trace_event("request");
  emit_with_message(Level::debug, "received request", "request", m.value, m.id, &serve_span);
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  s->running.insert_or_assign(*m.id, cancelled);
  ++s->in_flight;
  const std::size_t worker = pick_worker(s->running_on);
  ++s->running_on[worker];
  TypedRequest request = take_request(m);
  runtime::spawn(s->workers[worker],
                 run_request(s, std::move(*m.id), std::move(request), cancelled, worker));
}

void handle_notification(const std::shared_ptr<State>& s, const Message& m) {
  trace_event("notification");
  emit_with_message(Level::info, "received notification", "notification", m.value, std::nullopt,
                    &serve_span);
  if (m.method_name == "notifications/cancelled") {
    if (auto cancellation = read_cancellation(m)) {
      auto it = s->running.find(cancellation->id);
      if (it != s->running.end()) {
        const std::string id = id_text(cancellation->id);
        std::string reason = "none";
        if (cancellation->reason) {
          reason.clear();
          json::append_quoted(reason, *cancellation->reason);
        }
        log::emit(Level::info, service_target, "cancelled",
                  {log::display("id", id), log::display("reason", reason)}, &serve_span);
        it->second->store(true);
      }
    }
  }
  // Nothing else reacts to a notification, so none needs a task of its own.
  if (m.method_name == "notifications/initialized") {
    log::emit(Level::info, service_target, "client initialized", {}, &serve_span);
  }
}

void handle_peer_reply(const Message& m) {
  trace_event(m.kind == Message::Kind::response ? "response" : "error");
  // The server sends no requests, so no reply from the client can match one.
  if (m.kind == Message::Kind::error_response && !m.id &&
      log::enabled(Level::debug, service_target)) {
    const json::Value* error = m.value.find("error");
    const std::string rendered = json::to_compact(error == nullptr ? json::Value() : *error);
    log::emit(Level::debug, service_target, "received id-less peer error",
              {log::display("error", rendered)}, &serve_span);
  }
}

asio::awaitable<void> read_messages(std::shared_ptr<State> s) {
  if (s->options.before_requests) co_await s->options.before_requests();
  while (true) {
    auto line = co_await next_line(s, &serve_span);
    if (s->ending) co_return;  // cancelled while the read was in flight
    if (!line) break;
    Message m = classify(*line);
    switch (m.kind) {
      case Message::Kind::unreadable: {
        log_unreadable(m, *line, &serve_span);
        // Reading goes on only once the reply is out, as if written here.
        auto written = co_await write_line(s, Reply::Kind::parse_error, parse_error_reply_text);
        if (!written) {
          // The writer has logged the failure. Nobody can be told about unreadable lines any
          // more: stop as at the end of input.
          start_drain(s, "closed", s->options.drain_after_end_of_input, "input stream terminated");
          co_return;
        }
        break;
      }
      case Message::Kind::skipped:
        log_skipped(m, &serve_span);
        break;
      case Message::Kind::request:
        start_request(s, std::move(m));
        break;
      case Message::Kind::notification:
        handle_notification(s, m);
        break;
      case Message::Kind::response:
      case Message::Kind::error_response:
        handle_peer_reply(m);
        break;
    }
  }
  start_drain(s, "closed", s->options.drain_after_end_of_input, "input stream terminated");
}

// Writes `text` unless the output is closed; a failed write closes it.
asio::awaitable<std::expected<void, std::string>> write_out(const std::shared_ptr<State>& s,
                                                            std::string text) {
  if (s->output_closed) co_return std::unexpected(closed_error);
  auto written = co_await s->transport->write(std::move(text));
  if (!written) s->output_closed = true;
  co_return written;
}

void tell(const Reply& reply, const std::string* error) {
  if (!reply.delivery) return;
  if (error != nullptr) reply.delivery->error = *error;
  reply.delivery->done.set();
}

asio::awaitable<void> write_replies(std::shared_ptr<State> s) {
  std::vector<Reply> batch;
  while (true) {
    auto first = co_await s->replies.receive();
    if (!first) break;
    if (first->kind == Reply::Kind::handover) {
      // The handshake waits for each of its lines, so nothing else is queued with this one.
      tell(*first, nullptr);
      co_return;
    }
    if (s->finished) {
      // What is still queued when the service has finished is never written.
      tell(*first, &closed_error);
      continue;
    }
    // Every reply already waiting goes out with this one in a single write.
    batch.clear();
    std::size_t bytes = first->text.size();
    batch.push_back(std::move(*first));
    while (bytes < batch_bytes) {
      auto more = s->replies.try_receive();
      if (!more) break;
      bytes += more->text.size();
      batch.push_back(std::move(*more));
    }
    for (const Reply& reply : batch) {
      if (reply.kind != Reply::Kind::request) continue;
      trace_event("reply");
      --s->running_on[reply.worker];
    }
    std::string text = std::move(batch.front().text);
    if (batch.size() > 1) {
      text.reserve(bytes);
      for (std::size_t i = 1; i < batch.size(); ++i)
        text += batch[i].text;
    }
    // Named, not a temporary inside the co_await: g++ 12 may destroy such a temporary twice.
    auto written = co_await write_out(s, std::move(text));
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const Reply& reply = batch[i];
      // As if written one by one: the first line meets the failure, the later ones the output
      // that it closed.
      const std::string* error = written ? nullptr : i == 0 ? &written.error() : &closed_error;
      if (error != nullptr && reply.kind != Reply::Kind::handshake) {
        log::emit(
            Level::error, service_target,
            s->ending ? "failed to send pending response during drain" : "fail to response message",
            {log::display("error", *error)}, &serve_span);
      }
      tell(reply, error);
      if (reply.kind != Reply::Kind::request) continue;
      auto it = s->running.find(reply.id);
      if (it != s->running.end() && it->second == reply.cancelled) s->running.erase(it);
      --s->in_flight;
    }
    if (s->ending && s->in_flight == 0) s->drain_timer.cancel();
  }
  s->writer_ended = true;
  // While draining, the service waits for this (the handshake's writer never gets here with the
  // service ending, and runs on another executor).
  if (s->ending) s->drain_timer.cancel();
  s->writer_done.set();
}

HandshakeError send_failed(const State& s, const std::string& io_error, std::string when) {
  return HandshakeError{HandshakeError::Kind::send_failed,
                        "Transport [" + std::string(s.transport->name()) + "] error: " + io_error,
                        std::move(when)};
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
    std::vector<asio::any_io_executor> workers, std::shared_ptr<Handler> handler,
    std::shared_ptr<Transport> transport, ServeOptions options) {
  if (workers.empty()) runtime::fatal("an MCP service needs at least one worker");
  auto s = std::make_shared<State>(std::move(workers), std::move(handler), std::move(transport),
                                   options);
  // The handshake's writer: on this task's executor, so that a line goes out without a hop to a
  // worker and back.
  runtime::spawn(co_await asio::this_coro::executor, write_replies(s));
  std::optional<HandshakeError> failure;
  Message init;
  while (true) {
    auto line = co_await next_line(s, nullptr);
    if (!line) {
      failure = HandshakeError{HandshakeError::Kind::connection_closed, "initialize request", ""};
      break;
    }
    Message m = classify(*line);
    if (m.kind == Message::Kind::unreadable) {
      log_unreadable(m, *line, nullptr);
      auto written = co_await write_line(s, Reply::Kind::handshake, parse_error_reply_text);
      if (!written) {
        failure = HandshakeError{HandshakeError::Kind::connection_closed, "initialize request", ""};
        break;
      }
      continue;
    }
    if (m.kind == Message::Kind::skipped) {
      log_skipped(m, nullptr);
      continue;
    }
    if (m.kind == Message::Kind::request && m.method == Method::ping) {
      std::string text = encode_result(*m.id, "{}");
      auto written = co_await write_line(s, Reply::Kind::handshake, std::move(text));
      if (!written) {
        failure = send_failed(*s, written.error(), "sending pre-init ping response");
        break;
      }
      continue;
    }
    if (m.kind == Message::Kind::request && m.method == Method::initialize) {
      init = std::move(m);
      break;
    }
    failure =
        HandshakeError{HandshakeError::Kind::expect_initialize, json::to_compact(m.value), ""};
    break;
  }

  if (!failure) {
    const RequestId id = *init.id;
    auto params = std::get<InitializeParams>(take_request(init));
    const std::string client_version = params.protocol_version;
    const std::string peer_info =
        log::enabled(Level::info, service_target) ? json::to_compact(params.client) : std::string();
    InitializeResult result = s->handler->initialize(std::move(params));
    std::string version(negotiated_version(result.protocol_version, client_version));
    result.protocol_version = std::move(version);
    std::string text = encode_result(id, result);
    auto written = co_await write_line(s, Reply::Kind::handshake, std::move(text));
    if (written) {
      // The queue is open and empty here, so the handover always goes through.
      auto handed_over = co_await write_line(s, Reply::Kind::handover, std::string());
      (void)handed_over;
      runtime::spawn(s->strand, write_replies(s));
      log::emit(Level::info, service_target, "Service initialized as server",
                {log::display("peer_info", peer_info)});
      runtime::spawn(s->strand, read_messages(s));
      co_return Service(s);
    }
    failure = send_failed(*s, written.error(), "sending initialize response");
  }
  co_await stop_writer(s);
  co_return std::unexpected(std::move(*failure));
}

}  // namespace platform::mcp
