// src/results.cpp - result texts, protocol errors and acknowledgement objects.
#include "src/results.hpp"

#include <utility>

#include "tallis/client_error.hpp"

namespace corvane {

namespace {

using platform::json::Value;

Value acknowledgement() {
  Value ack{platform::json::Object{}};
  ack.set("ok", true);
  return ack;
}

}  // namespace

ProtocolError to_protocol_error(const tallis::ClientError& error) {
  return ProtocolError{-32603, tallis::to_text(error), std::nullopt};
}

Value delete_issue_ack(std::string issue_id) {
  Value ack = acknowledgement();
  ack.set("deleted_issue_id", std::move(issue_id));
  return ack;
}

Value apply_command_ack(std::string issue_id, std::string command) {
  Value ack = acknowledgement();
  ack.set("issue_id", std::move(issue_id));
  ack.set("command", std::move(command));
  return ack;
}

Value set_issue_sprint_ack(std::string issue_id, std::string board_name, std::string sprint_name) {
  Value ack = acknowledgement();
  ack.set("issue_id", std::move(issue_id));
  ack.set("board", std::move(board_name));
  ack.set("sprint", std::move(sprint_name));
  return ack;
}

Value add_comment_ack(std::string issue_id) {
  Value ack = acknowledgement();
  ack.set("issue_id", std::move(issue_id));
  return ack;
}

Value add_work_item_ack(std::string issue_id, std::uint32_t minutes) {
  Value ack = acknowledgement();
  ack.set("issue_id", std::move(issue_id));
  ack.set("minutes", minutes);
  return ack;
}

Value delete_work_item_ack(std::string work_item_id) {
  Value ack = acknowledgement();
  ack.set("deleted_work_item_id", std::move(work_item_id));
  return ack;
}

Value delete_article_ack(std::string id) {
  Value ack = acknowledgement();
  ack.set("deleted_article_id", std::move(id));
  return ack;
}

}  // namespace corvane
