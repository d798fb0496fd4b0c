// tallis/client_error.cpp - the texts of client errors.
#include "tallis/client_error.hpp"

namespace tallis {

ClientError ClientError::board_not_found(std::string name) {
  ClientError error;
  error.kind = Kind::board_not_found;
  // The name is stored as given; to_text adds the quotes and the words around it.
  error.text = std::move(name);
  return error;
}

ClientError ClientError::message(std::string text) {
  ClientError error;
  error.kind = Kind::message;
  error.text = std::move(text);
  return error;
}

std::string to_text(const ClientError& error) {
  switch (error.kind) {
    case ClientError::Kind::request:
      return to_text(error.request);
    case ClientError::Kind::board_not_found:
      return "board '" + error.text + "' not found";
    case ClientError::Kind::message:
      // A message, and any kind not listed above, falls through to return the text unchanged.
      break;
  }
  return error.text;
}

}  // namespace tallis
