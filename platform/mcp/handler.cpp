// platform/mcp/handler.cpp - the method table and the answer to a request no row takes.
#include "platform/mcp/handler.hpp"

#include <algorithm>

namespace platform::mcp {

PendingReply ready_reply(Reply reply) {
  co_return reply;
}

PendingReply answer(const Handler& handler, std::string method, json::Value params,
                    RequestContext context) {
  RequestId id = context.id;
  if (auto started = handler.start(method, std::move(params), std::move(context))) {
    return std::move(*started);
  }
  return ready_reply(error_reply(id, ErrorData{-32601, std::move(method), std::nullopt}));
}

MethodTable::MethodTable(Initialize initialize) : initialize_(std::move(initialize)) {
  // The row holds a handler of its own: a table may be moved after it is built.
  on(method::initialize, initialize_);
}

void MethodTable::add(std::string_view name, Start start) {
  auto same =
      std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.name == name; });
  if (same != rows_.end()) {
    same->start = std::move(start);
  } else {
    rows_.push_back(Row{name, std::move(start)});
  }
}

InitializeResult MethodTable::initialize(const InitializeParams& params) const {
  return initialize_(params);
}

std::optional<PendingReply> MethodTable::start(std::string_view method, json::Value params,
                                               RequestContext context) const {
  for (const Row& row : rows_) {
    if (row.name == method) return row.start(std::move(params), std::move(context));
  }
  return std::nullopt;
}

}  // namespace platform::mcp
