// platform/log/installed.hpp - the set-up that `install` made, for the log's own sources and for
// the test support that takes it away between tests; not part of the log's interface.
#pragma once

#include <atomic>

#include "platform/log/install.hpp"

namespace platform::log::detail {

/// The installed set-up, or null before `install`. Set once and never freed by the program: other
/// threads may still emit while the process ends, so it must outlive every static destructor.
extern std::atomic<const Config*> installed;

}  // namespace platform::log::detail
