// src/results.cpp - the protocol error of a failed client call.
#include "src/results.hpp"

#include <utility>

#include "tallis/errors.hpp"

namespace corvane {

ProtocolError to_protocol_error(const tallis::ClientError& error) {
  return ProtocolError{-32603, tallis::to_text(error), std::nullopt};
}

}  // namespace corvane
