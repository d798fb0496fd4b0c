// tests/platform/os/no_descriptors_left.hpp - the process's descriptor limit lowered to the
// descriptors in use, for tests of what happens when none can be made (POSIX).
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace test_os {

/// Lowers the soft limit on descriptors to those open, so that none can be made, until it goes;
/// also when a failing test throws, whose servers then need descriptors to stop.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) ADD_FAILURE() << "getrlimit failed";
    const int lowest_free = ::dup(0);
    if (lowest_free >= 0) ::close(lowest_free);
    rlimit used_up = saved_;
    used_up.rlim_cur = static_cast<rlim_t>(lowest_free);
    if (lowest_free < 0 || ::setrlimit(RLIMIT_NOFILE, &used_up) != 0) {
      ADD_FAILURE() << "the limit could not be lowered";
    }
    if (::dup(0) >= 0) ADD_FAILURE() << "a descriptor could still be made";
  }
  ~NoDescriptorsLeft() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
  NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace test_os
