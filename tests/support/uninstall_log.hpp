// tests/support/uninstall_log.hpp - takes the installed log away, so that the next test can
// install another.
#pragma once

#include <atomic>

#include "platform/log/installed.hpp"

namespace test_support {

/// Removes the log that `platform::log::install` set up; no event may be emitted meanwhile.
inline void uninstall_log() {
  delete platform::log::detail::installed.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace test_support
