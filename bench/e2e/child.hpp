// bench/e2e/child.hpp - a measured child process on pipes, and what /proc says about it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench_e2e {

/// A child process whose standard input and output are pipes to this process; standard error is
/// shared. Any failure to start or talk to it stops the benchmark with a message.
class Child {
 public:
  /// Starts `path` with `args` (after the program name) and exactly the environment `env`
  /// ("NAME=value" entries).
  Child(const std::string& path, const std::vector<std::string>& args,
        const std::vector<std::string>& env);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// Writes `text` whole to the child's standard input.
  void write(std::string_view text);
  /// The next line of the child's standard output, without its line feed; valid until the next
  /// call. The child closing its output before a whole line stops the benchmark.
  std::string_view read_line();
  /// Closes the child's standard input, then waits for it to end and returns its exit status
  /// (128 + the signal number when a signal ended it).
  int finish();

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

/// CPU time (user and system, all threads, living and ended) the process has used, in seconds,
/// from /proc/<pid>/stat; its resolution is one clock tick.
[[nodiscard]] double cpu_seconds(pid_t pid);

/// A "Vm..." figure of /proc/<pid>/status in kibibytes (for example "VmRSS" or "VmHWM").
[[nodiscard]] std::uint64_t status_kib(pid_t pid, std::string_view field);

}  // namespace bench_e2e
