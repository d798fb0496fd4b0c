// src/server.cpp - the TrackerServer.
#include "src/server.hpp"

#include <utility>

namespace corvane {

TrackerServer::TrackerServer(std::shared_ptr<const tallis::TrackerClient> client,
                             ToolCatalogue catalogue)
    : client_(std::move(client)), catalogue_(std::move(catalogue)) {}

}  // namespace corvane
