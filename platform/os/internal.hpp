// platform/os/internal.hpp - what the common source of the OS calls (os.cpp) and the system's own
// (os_posix.cpp or os_windows.cpp) share; included by those sources only.
#pragma once

#include <string>
#include <string_view>

namespace platform::os::detail {

/// Whether `name` can be the name of an environment variable: not empty, no "=" and no NUL.
[[nodiscard]] bool valid_name(std::string_view name);

/// Gives the calling thread the name `name` in the OS, for debuggers (the OS may shorten it).
void name_os_thread(const std::string& name);

/// Writes all of `bytes` to standard error, ignoring failures; the caller holds the lock of
/// standard error.
void write_stderr_unlocked(std::string_view bytes);

}  // namespace platform::os::detail
