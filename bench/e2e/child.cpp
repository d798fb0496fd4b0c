// bench/e2e/child.cpp - a measured child process on pipes, and what /proc says about it.
#include "bench/e2e/child.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bench_e2e {
namespace {

// Prints the message with the benchmark's prefix and ends the whole process with status 2, so
// every failure in this file stops the run.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "e2e_bench: %s\n", what.c_str());
  std::exit(2);
}

// Reads the whole file into one string; /proc files are read this way because they report no size
// ahead of the read.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) die("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The line buffer starts at 1 MiB so that most replies fit without growing it.
Child::Child(const std::string& path, const std::vector<std::string>& args,
             const std::vector<std::string>& env)
    : buffer_(1 << 20) {
  int to_child[2];
  int from_child[2];
  // Close-on-exec keeps these ends out of other children; dup2 clears it on 0 and 1.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
    // A failed pipe2 leaves errno unread here; the benchmark only reports that it happened.
    die("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the read end of the first pipe becomes standard input and the write end of the
  // second becomes standard output; standard error is left as inherited.
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);

  // argv[0] is the program path itself, followed by `args`; both vectors point into strings that
  // outlive the spawn call.
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Only the entries of `env` reach the child; this process's own environment is not passed on.
  std::vector<char*> envp;
  for (const std::string& entry : env)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  const int failed =
      ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno, hence strerror(failed).
  if (failed != 0) die("cannot start " + path + ": " + std::strerror(failed));
  ::close(to_child[0]);
  ::close(from_child[1]);
  // The child's ends were closed just above, so once the child exits, reads on `output_` see end
  // of file, and closing `input_` gives the child end of file.
  input_ = to_child[1];
  output_ = from_child[0];
}

// Closing input and waiting in finish() comes before closing output, so the child is reaped even
// when the caller never called finish().
Child::~Child() {
  if (pid_ > 0) finish();
  if (output_ >= 0) ::close(output_);
}

// A pipe write may take only part of the text; the loop writes the rest and retries after a signal
// interrupts it.
void Child::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(input_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("the child's standard input closed");
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// `begin_` marks the first unread byte and `end_` the end of the bytes read so far; `scanned`
// skips bytes already searched for a line feed, so each byte is searched once.
std::string_view Child::read_line() {
  std::size_t scanned = begin_;
  for (;;) {
    const void* newline = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned);
    if (newline != nullptr) {
      const char* line_end = static_cast<const char*>(newline);
      const std::string_view line(buffer_.data() + begin_,
                                  static_cast<std::size_t>(line_end - buffer_.data()) - begin_);
      // The next line starts after the line feed; the view returned stays valid until a later call
      // moves or resizes the buffer.
      begin_ = static_cast<std::size_t>(line_end - buffer_.data()) + 1;
      return line;
    }
    scanned = end_;
    if (begin_ > 0) {
      // Unread bytes are moved to the front before reading more, so the buffer only grows when one
      // line is larger than the free space.
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      scanned -= begin_;
      end_ -= begin_;
      begin_ = 0;
    }
    // With under 64 KiB free the buffer doubles, for example from 1 MiB to 2 MiB.
    if (buffer_.size() - end_ < (1 << 16)) buffer_.resize(buffer_.size() * 2);
    const ssize_t n = ::read(output_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("the child closed its standard output");
    end_ += static_cast<std::size_t>(n);
  }
}

int Child::finish() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  int status = 0;
  // Retries after a signal interrupts the wait; any other error stops the run.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) die("waitpid failed");
  }
  pid_ = -1;
  // A child killed by signal 9 gives 137; a normal exit gives its own status.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

double cpu_seconds(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may hold spaces; the fields count from its closing one.
  std::size_t at = stat.rfind(')');
  if (at == std::string::npos) die("unreadable /proc stat");
  // From the first character of field 3, each of the 11 loop steps moves past one space, ending at
  // field 14, the user time in ticks; field 15, the system time, follows after one space.
  at += 2;  // ") " then field 3, the state
  for (int field = 3; field < 14; ++field)
    at = stat.find(' ', at) + 1;
  unsigned long long user = 0;
  unsigned long long system = 0;
  auto parsed = std::from_chars(stat.data() + at, stat.data() + stat.size(), user);
  std::from_chars(parsed.ptr + 1, stat.data() + stat.size(), system);
  // Ticks become seconds by the clock rate; at 100 ticks a second, 250 ticks give 2.5 s.
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::uint64_t status_kib(pid_t pid, std::string_view field) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  // The leading line feed makes the key match only at the start of a line, so a field name ending
  // in `field` is not taken.
  const std::string key = "\n" + std::string(field) + ":";
  std::size_t at = status.find(key);
  if (at == std::string::npos) die("no " + std::string(field) + " in /proc status");
  at += key.size();
  while (at < status.size() && (status[at] == ' ' || status[at] == '\t'))
    ++at;
  std::uint64_t kib = 0;
  // Reads the leading digits, so "VmRSS:\t   5120 kB" gives 5120; without digits the result stays
  // 0.
  std::from_chars(status.data() + at, status.data() + status.size(), kib);
  return kib;
}

}  // namespace bench_e2e
