// platform/os/os_posix.cpp - the OS calls on POSIX systems (Linux, macOS).
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/os/internal.hpp"
#include "platform/os/os.hpp"
#include "platform/text/utf8.hpp"

namespace platform::os {
namespace {

// strerror_r comes in a GNU flavour (returns the text) and an XSI one (fills the buffer).
[[maybe_unused]] const char* strerror_result(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* strerror_result(int, const char* buf) {
  // The XSI flavour returns an int and leaves the text in `buf`, which starts zeroed, so the text
  // is empty rather than garbage if filling fails.
  return buf;
}

std::string error_text(int code) {
  char buf[256] = {};
  // Overload resolution on strerror_r's return type picks one of the two helpers, so each build
  // uses only one of them.
  const char* text = strerror_result(strerror_r(code, buf, sizeof buf), buf);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::expected<void, std::string> write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Each call asks for at most ssize_t's maximum, so the count that write returns always fits.
    const std::size_t chunk =
        std::min<std::size_t>(bytes.size(), std::numeric_limits<ssize_t>::max());
    const ssize_t n = ::write(fd, bytes.data(), chunk);
    if (n < 0) {
      // An interrupted call retries the same remaining bytes; a partial write only shortens
      // `bytes` and loops.
      if (errno == EINTR) continue;
      return std::unexpected(error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// dlerror's text is the calling thread's last failure, cleared by reading it.
std::string dl_error_text() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

}  // namespace

EnvValue get_env(std::string_view name) {
  EnvValue result;
  // An invalid name is reported as not set, without asking the environment.
  if (!detail::valid_name(name)) return result;
  // getenv needs a NUL-terminated copy of the view.
  const char* raw = std::getenv(std::string(name).c_str());
  if (raw == nullptr) return result;
  const std::string_view bytes(raw);
  // Valid UTF-8 is kept as `value`; other bytes leave `value` empty and fill only `debug`.
  if (platform::text::is_valid_utf8(bytes)) {
    result.state = EnvValue::State::value;
    result.value = bytes;
  } else {
    result.state = EnvValue::State::not_unicode;
    result.debug = debug_quote(bytes);
  }
  return result;
}

void remove_env(std::string_view name) {
  // unsetenv's result is ignored, so a failed removal is silent.
  if (!detail::valid_name(name)) return;
  ::unsetenv(std::string(name).c_str());
}

void detail::name_os_thread(const std::string& name) {
#if defined(__APPLE__)
  // This form takes no thread argument and names only the calling thread.
  pthread_setname_np(name.c_str());
#else
  // Linux keeps at most 15 bytes and rejects longer names outright.
  const std::string shortened = name.substr(0, 15);
  pthread_setname_np(pthread_self(), shortened.c_str());
#endif
}

unsigned logical_processors() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failed call or an empty set falls through to the count of online processors.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure, so the result is still at least 1.
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

void set_binary_stdio() {}

void ignore_sigpipe() {
  std::signal(SIGPIPE, SIG_IGN);
}

std::expected<std::size_t, std::string> read_stdin(char* buf, std::size_t n) {
  const std::size_t chunk = std::min<std::size_t>(n, std::numeric_limits<ssize_t>::max());
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, buf, chunk);
    // A result of 0 is passed on as the end of input.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(error_text(errno));
  }
}

std::expected<void, std::string> write_stdout(std::string_view bytes) {
  return write_fd(STDOUT_FILENO, bytes);
}

void detail::write_stderr_unlocked(std::string_view bytes) {
  (void)write_fd(STDERR_FILENO, bytes);
}

void abort_process() {
  std::abort();
}

std::expected<Library, std::string> load_library(std::string_view name) {
  const std::string terminated(name);
  // The handle is never closed, so the library stays loaded until the process ends.
  void* handle = dlopen(terminated.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(dl_error_text());
  return Library{handle};
}

std::expected<Symbol, std::string> find_symbol(Library library, std::string_view name) {
  const std::string terminated(name);
  // Cleared first, so that the text read on failure is this call's.
  dlerror();
  void* symbol = dlsym(library.handle, terminated.c_str());
  // A symbol whose address is null also counts as missing; dlerror may then have no text, giving
  // "unknown error".
  if (symbol == nullptr) return std::unexpected(dl_error_text());
  return reinterpret_cast<Symbol>(symbol);
}

}  // namespace platform::os
