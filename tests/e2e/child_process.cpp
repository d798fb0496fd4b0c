// tests/e2e/child_process.cpp - fork, exec and the pipe threads of a child process.
#include "tests/e2e/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace corvane_e2e {

namespace {

// Long enough for a sanitizer build on a loaded machine; only a hang ever reaches it.
constexpr std::chrono::seconds guard{60};

// Starts a program under test as a child process and talks to it over three close-on-exec pipes.
// The constructor forks and execs, then one thread per read pipe runs drain, appending bytes to
// that Stream under its mutex and waking waiters on its condition variable. next_line and rest
// consume a stream from its taken offset, and wait reaps the child, caches the status and joins
// the readers. Reads and waits give up after the guard so a hang fails the test instead of
// blocking it. The free helpers pick the command from the environment, give the platform's
// expected status and pipe texts, and mask timestamps.
bool make_pipe(int fds[2]) {
  return ::pipe2(fds, O_CLOEXEC) == 0;
}

}  // namespace

// Splits on single spaces and drops empty words, so "a  b" gives {"a", "b"}; an unset or empty
// variable gives the built-in binary alone.
Command corvane_command() {
  const char* given = std::getenv("CORVANE_E2E_COMMAND");
  if (given == nullptr || *given == '\0') return {CORVANE_BINARY};
  Command words;
  std::string_view rest(given);
  while (!rest.empty()) {
    // find gives npos when no space is left; the min clamps it to the remaining size so the last
    // word is taken whole.
    const auto end = std::min(rest.find(' '), rest.size());
    if (end > 0) words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return words;
}

// Judged only by whether the last word of the command ends in ".exe".
bool windows_target() {
  const Command command = corvane_command();
  return !command.empty() && command.back().ends_with(".exe");
}

int fatal_status() {
  // The Windows value keeps only the low byte of that code; elsewhere it is 128 plus the signal
  // number, the same mapping wait applies to a child ended by a signal.
  return windows_target() ? 0xC0000409 & 0xFF : 128 + SIGABRT;
}

std::string closed_pipe_text() {
  return windows_target() ? "Pipe not connected. (os error 233)" : "Broken pipe (os error 32)";
}

ChildProcess::ChildProcess(const Command& command, const Environment& environment, Output output,
                           std::optional<unsigned> open_files) {
  // Writes to a child that has ended must fail, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  // On every setup failure both streams are marked ended, so later reads return at once instead of
  // waiting out the guard.
  if (command.empty()) {
    ADD_FAILURE() << "no command to start";
    output_.ended = error_.ended = true;
    return;
  }
  int in[2], out[2], err[2];
  if (!make_pipe(in) || !make_pipe(out) || !make_pipe(err)) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    output_.ended = error_.ended = true;
    return;
  }
  // Everything execve needs is built before fork, so the child only calls dup2, close_range,
  // setrlimit and execve; the char pointers point into entries and words, which must not change
  // until execve.
  std::vector<std::string> entries;
  entries.reserve(environment.size());
  for (const auto& [name, value] : environment)
    entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  // dup2 copies carry no close-on-exec flag, while the pipe originals have it and close at execve.
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (open_files) {
      // Whatever this process has open without close-on-exec would count against the limit.
      ::close_range(3, ~0U, 0);
      const rlimit limit{*open_files, *open_files};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    output_.ended = error_.ended = true;
    return;
  }
  input_ = in[1];
  if (output == Output::closed) {
    ::close(out[0]);
    output_.ended = true;
  } else if (output == Output::unread) {
    // The read end stays open but unread, so the child's writes do not fail as a broken pipe; the
    // destructor closes it.
    unread_output_ = out[0];
    output_.ended = true;
  } else {
    output_.reader = std::thread([this, fd = out[0]] { drain(fd, output_); });
  }
  error_.reader = std::thread([this, fd = err[0]] { drain(fd, error_); });
}

// A child never waited for is killed and reaped before the readers are joined, since a live child
// could keep a pipe open and block the join.
ChildProcess::~ChildProcess() {
  close_input();
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (output_.reader.joinable()) output_.reader.join();
  if (error_.reader.joinable()) error_.reader.join();
  if (unread_output_ >= 0) ::close(unread_output_);
}

// Reads interrupted by a signal are retried; end of file or any other error ends the stream and
// wakes every waiter.
void ChildProcess::drain(int fd, Stream& stream) {
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    const std::lock_guard lock(stream.mutex);
    if (n <= 0) {
      stream.ended = true;
      stream.changed.notify_all();
      break;
    }
    stream.bytes.append(buffer, static_cast<std::size_t>(n));
    stream.changed.notify_all();
  }
  ::close(fd);
}

// Returns false once input is closed or a write fails; with SIGPIPE ignored, writing to an ended
// child fails here.
bool ChildProcess::write(std::string_view bytes) {
  while (!bytes.empty() && input_ >= 0) {
    const ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return bytes.empty();
}

void ChildProcess::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

// scanned lets each wakeup search only bytes not yet searched. With bytes "a\nb": the first call
// gives "a" and sets taken to 2, the next waits for the end and gives "b", and a third gives
// nullopt.
std::optional<std::string> ChildProcess::next_line(Stream& stream) {
  std::unique_lock lock(stream.mutex);
  std::size_t end = std::string::npos;
  const bool ready = stream.changed.wait_for(lock, guard, [&] {
    end = stream.bytes.find('\n', std::max(stream.taken, stream.scanned));
    if (end == std::string::npos) stream.scanned = stream.bytes.size();
    return end != std::string::npos || stream.ended;
  });
  if (!ready) {
    ADD_FAILURE() << "no line within the guard; so far: " << stream.bytes.substr(stream.taken);
    return std::nullopt;
  }
  if (end == std::string::npos) {
    if (stream.taken == stream.bytes.size()) return std::nullopt;
    end = stream.bytes.size();
  }
  std::string line = stream.bytes.substr(stream.taken, end - stream.taken);
  // The min stops taken past the end when the line had no newline.
  stream.taken = std::min(end + 1, stream.bytes.size());
  return line;
}

std::optional<std::string> ChildProcess::read_line() {
  return next_line(output_);
}

std::optional<std::string> ChildProcess::read_error_line() {
  return next_line(error_);
}

// Polls every 5 ms up to the guard; the status is cached, so later calls return it, and -1 means
// failure or timeout.
int ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + guard;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      status_ = -1;
      return -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the child did not end within the guard";
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      status_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The pipes end when the child and everything it started have gone.
  if (output_.reader.joinable()) output_.reader.join();
  if (error_.reader.joinable()) error_.reader.join();
  return *status_;
}

std::string ChildProcess::rest(Stream& stream) {
  const std::lock_guard lock(stream.mutex);
  std::string text = stream.bytes.substr(stream.taken);
  stream.taken = stream.bytes.size();
  return text;
}

std::string ChildProcess::rest_of_output() {
  return rest(output_);
}

std::string ChildProcess::rest_of_error() {
  return rest(error_);
}

// Output is collected after wait, which has joined the reader threads, so it is complete.
Ended run_to_end(const Command& command, const Environment& environment, std::string_view input,
                 ChildProcess::Output output) {
  ChildProcess child(command, environment, output);
  child.write(input);
  child.close_input();
  Ended ended;
  ended.status = child.wait();
  ended.output = child.rest_of_output();
  ended.error = child.rest_of_error();
  return ended;
}

// Each 27-byte run matching the shape becomes "<time>" and scanning resumes after it; any other
// byte is copied as is.
std::string mask_times(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS.uuuuuuZ: 27 bytes of digits and fixed separators.
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddddddZ";
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // A remainder shorter than the shape can never match.
    bool match = i + shape.size() <= text.size();
    for (std::size_t k = 0; match && k < shape.size(); ++k) {
      const char c = text[i + k];
      match = shape[k] == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == shape[k];
    }
    if (match) {
      out += "<time>";
      i += shape.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace corvane_e2e
