// src/server.hpp - the TrackerServer: the shared client and the start-up catalogue.
#pragma once

#include <memory>

#include "src/catalogue.hpp"

namespace tallis {
class TrackerClient;
}

namespace corvane {

/// The value the MCP service serves; read-only after start-up and shared by every call.
class TrackerServer {
 public:
  TrackerServer(std::shared_ptr<const tallis::TrackerClient> client, ToolCatalogue catalogue);

  /// The tracker client every tool body uses.
  [[nodiscard]] const tallis::TrackerClient& client() const { return *client_; }

 private:
  std::shared_ptr<const tallis::TrackerClient> client_;
  // Built at start-up; request handling builds catalogues of its own.
  ToolCatalogue catalogue_;
};

}  // namespace corvane
