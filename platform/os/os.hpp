// platform/os/os.hpp - the operating system calls of the program: environment, threads, stdio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace platform::os {

/// One environment variable as the process sees it: not set, set but not convertible to Unicode
/// without loss, or set to a text (`value`, UTF-8).
struct EnvValue {
  enum class State : std::uint8_t { not_set, not_unicode, value };
  State state = State::not_set;
  /// The value as UTF-8 when `state` is `value`; empty otherwise.
  std::string value;
  /// For `not_unicode`: the raw value in double quotes; `"`, `\`, NUL, tab, CR and LF as backslash
  /// escapes, other control characters as \u{7f}; each byte of an invalid UTF-8 sequence as \xNN
  /// (upper-case hex) on POSIX, each unpaired UTF-16 surrogate as \u{d800} on Windows; empty
  /// otherwise.
  std::string debug;
};

/// Reads the variable `name`; a name holding "=" or a NUL byte is never set. Windows keeps values
/// as UTF-16 (and matches names without regard to case); POSIX as bytes.
[[nodiscard]] EnvValue get_env(std::string_view name);

/// A value as Windows keeps it, UTF-16, as an `EnvValue` that is set: `value` when it converts to
/// UTF-8 without loss, else `not_unicode`, whose `debug` text writes each unpaired surrogate as
/// \u{d800}. The same on every system, since it only converts.
[[nodiscard]] EnvValue env_value_from_utf16(std::u16string_view value);

/// Whether the variable exists, whatever its value (also one that is not valid text).
[[nodiscard]] bool env_is_set(std::string_view name);

/// Takes the variable `name` out of the process environment; nothing when it is not set or the
/// name cannot exist. Windows drops it from the process's own block and from the C runtime's copy.
/// Not safe while another thread reads or changes the environment.
void remove_env(std::string_view name);

/// Renders `bytes` the way `EnvValue::debug` renders a POSIX value: in double quotes, valid UTF-8
/// kept except for escaped characters, invalid bytes as \xNN.
[[nodiscard]] std::string debug_quote(std::string_view bytes);

/// Names the calling thread for debuggers and for `current_thread_name` (the OS may keep only the
/// first 15 bytes; `current_thread_name` keeps the whole name). On Windows through
/// SetThreadDescription where the system has it (Windows 10 1607 and later).
void set_current_thread_name(std::string_view name);

/// The name given to the calling thread with `set_current_thread_name`, or "<unnamed>".
[[nodiscard]] std::string current_thread_name();

/// The number of logical processors this process may run on (its affinity); at least 1.
[[nodiscard]] unsigned logical_processors();

/// Switches the standard streams to binary mode: on Windows no carriage return is added before a
/// line feed and Ctrl-Z is a byte like any other; a console there shows ANSI escape sequences
/// rather than their bytes. Nothing on POSIX.
void set_binary_stdio();

/// Makes a write to a closed pipe fail with an error instead of killing the process (POSIX:
/// SIGPIPE ignored; nothing on Windows).
void ignore_sigpipe();

/// Reads up to `n` bytes of standard input, blocking; 0 means end of input. Interrupted reads are
/// retried; a failure gives the OS error text, e.g. "Bad file descriptor (os error 9)". A Windows
/// console is read as text and handed on as UTF-8; a pipe or file on any system as its bytes.
/// Called by one thread at a time.
[[nodiscard]] std::expected<std::size_t, std::string> read_stdin(char* buf, std::size_t n);

/// Writes all of `bytes` to standard output, blocking, retrying interrupted and partial writes;
/// a failure gives the OS error text, e.g. "Broken pipe (os error 32)". A Windows console is
/// written as text, so `bytes` then holds whole UTF-8 sequences.
[[nodiscard]] std::expected<void, std::string> write_stdout(std::string_view bytes);

/// Writes `bytes` to standard error whole, under one lock for the whole process, so that texts of
/// different threads never interleave, whatever the pieces a pipe, file or console takes them in;
/// one write call where the OS allows, the rest after a partial write. Failures are ignored: there
/// is nowhere left to report them.
void write_stderr(std::string_view bytes);

/// Stops the process at once, running none of its code any more: abort() on POSIX, the system's
/// fail-fast path (__fastfail) on Windows, which no handler of the process can catch.
[[noreturn]] void abort_process();

/// A shared library loaded into the process; it stays loaded until the process ends.
struct Library {
  void* handle = nullptr;
};

/// Any function of a library; cast to its real type before calling it.
using Symbol = void (*)();

/// Loads the shared library `name` (a file name the OS searches for, or a path) with all its
/// symbols resolved now; fails with the OS's text, e.g. "libx.so.1: cannot open shared object
/// file: No such file or directory".
[[nodiscard]] std::expected<Library, std::string> load_library(std::string_view name);

/// The function `name` of `library`; fails with the OS's text when the library has none.
[[nodiscard]] std::expected<Symbol, std::string> find_symbol(Library library,
                                                             std::string_view name);

}  // namespace platform::os
