// tallis/errors.cpp - the texts of request and client errors.
#include "tallis/errors.hpp"

#include "platform/url/url.hpp"

namespace tallis {
namespace {

// Each alternative's text after the URL that the error names.
struct RequestText {
  const std::string& url;
  std::string operator()(const RequestError::HttpStatus& e) const {
    return "HTTP " + std::to_string(e.status) + " from " + url + ": " + e.body;
  }
  std::string operator()(const RequestError::Decode& e) const {
    return "decode response from " + url + ": " + platform::json::to_text(e.error);
  }
  std::string operator()(const RequestError::Transport& e) const {
    return "transport error to " + url + ": " + platform::http::to_text(e.error);
  }
  std::string operator()(const RequestError::RepeatedPage&) const {
    return "repeated page from " + url + ": the tracker ignored $skip";
  }
};

struct ClientText {
  std::string operator()(const RequestError& e) const { return to_text(e); }
  std::string operator()(const ClientError::BoardNotFound& e) const {
    return "board '" + e.name + "' not found";
  }
  std::string operator()(const ClientError::Message& e) const { return e.text; }
};

}  // namespace

std::string to_text(const RequestError& error) {
  // The error keeps the URL as sent; only its text hides a password of the base URL.
  const std::string url = platform::url::redact_password(error.url);
  return std::visit(RequestText{url}, error.kind);
}

std::string to_text(const ClientError& error) {
  return std::visit(ClientText{}, error.kind);
}

}  // namespace tallis
