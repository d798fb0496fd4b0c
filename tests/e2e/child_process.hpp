// tests/e2e/child_process.hpp - the corvane program as a child process with pipes (POSIX).
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvane_e2e {

/// A program to start and its arguments; the first word is a path.
using Command = std::vector<std::string>;

/// The command that starts the program under test: the words of CORVANE_E2E_COMMAND, split at
/// spaces, when it is set (for the Windows build under wine, e.g. "/usr/bin/env WINEDEBUG=-all
/// /usr/bin/wine /path/to/corvane.exe"), else the binary this build made.
[[nodiscard]] Command corvane_command();

/// Whether the program under test is a Windows exe (the command's last word ends in ".exe"), whose
/// OS error texts and abnormal exit statuses are Windows' own.
[[nodiscard]] bool windows_target();

/// The exit status of the program ended by a fatal error: 128 + SIGABRT on POSIX; for corvane.exe
/// under wine, the low byte of STATUS_STACK_BUFFER_OVERRUN (0xC0000409), the exit code of the
/// system's fail-fast path, which wine hands on as its own status.
[[nodiscard]] int fatal_status();

/// The OS error text of a write into a pipe that is no longer read: "Broken pipe (os error 32)" on
/// POSIX; for corvane.exe under wine, which reports it as ERROR_PIPE_NOT_CONNECTED, "Pipe not
/// connected. (os error 233)" (Windows itself gives ERROR_NO_DATA, 232).
[[nodiscard]] std::string closed_pipe_text();

/// Environment variables of a child: exactly these and nothing inherited. A value is raw bytes,
/// so it may be invalid UTF-8.
using Environment = std::vector<std::pair<std::string, std::string>>;

/// One child process with its standard input, output and error on pipes. Output and error are
/// drained by threads of their own, so the child never blocks on a full pipe. Every wait gives
/// up after a generous guard (a hang fails the test instead of stalling it); the destructor
/// kills a child that is still running.
class ChildProcess {
 public:
  /// What the child's standard output is: a pipe read by this process; a pipe whose reading
  /// end is closed before the child starts, so that every write to it fails; or a pipe held open
  /// but never read, so that a write blocks once the pipe is full.
  enum class Output : std::uint8_t { piped, closed, unread };

  /// Starts `command` in `environment`; a failure to start fails the test and leaves a process
  /// whose reads give nothing. With `open_files`, the child may hold at most that many
  /// descriptors (its soft and hard RLIMIT_NOFILE, set before exec), and starts with none but its
  /// standard streams, so that the limit counts only the program's own.
  ChildProcess(const Command& command, const Environment& environment,
               Output output = Output::piped, std::optional<unsigned> open_files = std::nullopt);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Writes all of `bytes` to the child's standard input; false when the pipe is closed.
  bool write(std::string_view bytes);
  /// Closes the child's standard input (end of input for the child).
  void close_input();

  /// The next line of standard output without its line feed; none at the end of output (or when
  /// the guard expires, which also fails the test). A last piece without a line feed is a line.
  [[nodiscard]] std::optional<std::string> read_line();
  /// The next line of standard error, likewise.
  [[nodiscard]] std::optional<std::string> read_error_line();

  /// Waits for the child to end and returns its exit status, or 128 + the signal number when a
  /// signal ended it (-1 when it had to be killed after the guard).
  int wait();
  /// After `wait`: the standard output not yet read by `read_line`, whole.
  [[nodiscard]] std::string rest_of_output();
  /// After `wait`: the standard error not yet read by `read_error_line`, whole.
  [[nodiscard]] std::string rest_of_error();

  /// The child's process id (-1 when it did not start); a command that execs its program, as env
  /// and wine do, keeps it.
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  struct Stream {
    std::mutex mutex;
    std::condition_variable changed;
    std::string bytes;
    std::size_t taken = 0;
    // Bytes after `taken` known to hold no line feed, so that a long line is scanned once.
    std::size_t scanned = 0;
    bool ended = false;
    std::thread reader;
  };

  static void drain(int fd, Stream& stream);
  static std::optional<std::string> next_line(Stream& stream);
  static std::string rest(Stream& stream);

  pid_t pid_ = -1;
  int input_ = -1;
  int unread_output_ = -1;
  std::optional<int> status_;
  Stream output_;
  Stream error_;
};

/// How a child that was run to its end ended, with all it wrote.
struct Ended {
  int status = -1;
  std::string output;
  std::string error;
};

/// Runs `command` in `environment`, writes `input`, closes its input and waits for its end.
[[nodiscard]] Ended run_to_end(const Command& command, const Environment& environment,
                               std::string_view input,
                               ChildProcess::Output output = ChildProcess::Output::piped);

/// `text` with every timestamp of a log line (2026-03-07T09:04:05.123456Z) replaced by "<time>".
[[nodiscard]] std::string mask_times(std::string_view text);

}  // namespace corvane_e2e
