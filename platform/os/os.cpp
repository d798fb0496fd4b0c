// platform/os/os.cpp - POSIX and Windows branches of the OS calls.
#include "platform/os/os.hpp"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#endif

#include "platform/text/utf8.hpp"

namespace platform::os {
namespace {

thread_local std::string thread_name;

void append_hex(std::string& out, std::uint32_t v, bool upper, int min_digits) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = digits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n < min_digits)
    buf[n++] = '0';
  while (n > 0)
    out.push_back(buf[--n]);
}

// Appends one character of a debug-quoted text: backslash escapes for the usual ones, \u{..} for
// the other control characters, UTF-8 for everything else.
void append_debug_char(std::string& out, char32_t cp) {
  switch (cp) {
    case U'\0':
      out += "\\0";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'"':
      out += "\\\"";
      return;
    case U'\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
    out += "\\u{";
    append_hex(out, cp, false, 1);
    out += '}';
    return;
  }
  platform::text::append_utf8(out, cp);
}

bool valid_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

#ifdef _WIN32

std::wstring to_wide(std::string_view s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string error_text(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf != nullptr) {
    const int len =
        WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), text.data(), len, nullptr, nullptr);
    LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
  } else {
    text = "Unknown error";
  }
  return text + " (os error " + std::to_string(code) + ")";
}

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return GetConsoleMode(h, &mode) != 0;
}

// A console takes text, not bytes: UTF-8 becomes UTF-16 for WriteConsoleW, whatever the console's
// code page.
std::expected<void, std::string> write_console(HANDLE h, std::string_view bytes) {
  const std::wstring text = to_wide(bytes);
  std::wstring_view rest = text;
  while (!rest.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 15));
    if (!WriteConsoleW(h, rest.data(), chunk, &written, nullptr)) {
      return std::unexpected(error_text(GetLastError()));
    }
    rest.remove_prefix(written);
  }
  return {};
}

std::expected<void, std::string> write_handle(DWORD which, std::string_view bytes) {
  HANDLE h = GetStdHandle(which);
  if (is_console(h)) return write_console(h, bytes);
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(error_text(GetLastError()));
    }
    bytes.remove_prefix(written);
  }
  return {};
}

// What a console read gave beyond the caller's buffer, and a high surrogate whose partner comes
// with the next read.
struct ConsoleInput {
  std::mutex mutex;
  std::string pending;
  char16_t high = 0;
};

ConsoleInput& console_input() {
  static ConsoleInput input;
  return input;
}

// A console is read as UTF-16 (ReadConsoleW: no code page, and Ctrl-Z is a character, not the end
// of input) and handed on as UTF-8.
std::expected<std::size_t, std::string> read_console(HANDLE h, char* buf, std::size_t n) {
  ConsoleInput& input = console_input();
  const std::lock_guard lock(input.mutex);
  while (input.pending.empty()) {
    // The units of this read, after the high surrogate that the last one may have ended in.
    char16_t units[1 + 1024];
    const std::size_t first = input.high != 0 ? 0 : 1;
    units[0] = input.high;
    DWORD got = 0;
    if (!ReadConsoleW(h, units + 1, static_cast<DWORD>(std::size(units) - 1), &got, nullptr)) {
      return std::unexpected(error_text(GetLastError()));
    }
    const std::u16string_view text(units + first, got + 1 - first);
    input.high = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      const platform::text::Decoded c = platform::text::decode_utf16(text, pos);
      // A high surrogate that ends the read waits for its partner in the next one.
      if (!c.valid && pos + 1 == text.size() && c.code_point <= 0xDBFF) {
        input.high = static_cast<char16_t>(c.code_point);
        break;
      }
      // A surrogate without its partner cannot be UTF-8; it becomes U+FFFD.
      platform::text::append_utf8(input.pending, c.valid ? c.code_point : 0xFFFD);
      pos += c.size;
    }
  }
  const std::size_t count = std::min(n, input.pending.size());
  std::memcpy(buf, input.pending.data(), count);
  input.pending.erase(0, count);
  return count;
}

#else

// strerror_r comes in a GNU flavour (returns the text) and an XSI one (fills the buffer).
[[maybe_unused]] const char* strerror_result(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* strerror_result(int, const char* buf) {
  return buf;
}

std::string error_text(int code) {
  char buf[256] = {};
  const char* text = strerror_result(strerror_r(code, buf, sizeof buf), buf);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::expected<void, std::string> write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t chunk =
        std::min<std::size_t>(bytes.size(), std::numeric_limits<ssize_t>::max());
    const ssize_t n = ::write(fd, bytes.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

#endif

}  // namespace

std::string debug_quote(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < bytes.size();) {
    const platform::text::Decoded c = platform::text::decode_utf8(bytes, pos);
    if (!c.valid) {
      // Each byte of an ill-formed sequence is shown on its own.
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(bytes[pos]), true, 2);
      ++pos;
      continue;
    }
    append_debug_char(out, c.code_point);
    pos += c.size;
  }
  out += '"';
  return out;
}

EnvValue env_value_from_utf16(std::u16string_view value) {
  EnvValue result;
  for (std::size_t pos = 0; pos < value.size();) {
    const platform::text::Decoded c = platform::text::decode_utf16(value, pos);
    if (!c.valid) {
      result.state = EnvValue::State::not_unicode;
      break;
    }
    platform::text::append_utf8(result.value, c.code_point);
    pos += c.size;
  }
  if (result.state != EnvValue::State::not_unicode) {
    result.state = EnvValue::State::value;
    return result;
  }
  result.value.clear();
  result.debug = "\"";
  for (std::size_t pos = 0; pos < value.size();) {
    const platform::text::Decoded c = platform::text::decode_utf16(value, pos);
    if (!c.valid) {
      result.debug += "\\u{";
      append_hex(result.debug, c.code_point, false, 1);
      result.debug += '}';
    } else {
      append_debug_char(result.debug, c.code_point);
    }
    pos += c.size;
  }
  result.debug += '"';
  return result;
}

EnvValue get_env(std::string_view name) {
  EnvValue result;
  if (!valid_name(name)) return result;
#ifdef _WIN32
  // The process's own block, as UTF-16: the C runtime's copies are made at start-up and may
  // already have lost what does not convert.
  const std::wstring wide_name = to_wide(name);
  std::wstring raw(128, L'\0');
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wide_name.c_str(), raw.data(), static_cast<DWORD>(raw.size()));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return result;
    // Too small a buffer gives the size it needs, the terminating NUL included.
    if (n < raw.size()) {
      raw.resize(n);
      break;
    }
    raw.resize(n);
  }
  return env_value_from_utf16(std::u16string(raw.begin(), raw.end()));
#else
  const char* raw = std::getenv(std::string(name).c_str());
  if (raw == nullptr) return result;
  const std::string_view bytes(raw);
  if (platform::text::is_valid_utf8(bytes)) {
    result.state = EnvValue::State::value;
    result.value = bytes;
  } else {
    result.state = EnvValue::State::not_unicode;
    result.debug = debug_quote(bytes);
  }
#endif
  return result;
}

bool env_is_set(std::string_view name) {
  return get_env(name).state != EnvValue::State::not_set;
}

void remove_env(std::string_view name) {
  if (!valid_name(name)) return;
#ifdef _WIN32
  const std::wstring wide_name = to_wide(name);
  SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  // An empty value is the C runtime's way of removing a variable.
  _wputenv_s(wide_name.c_str(), L"");
#else
  ::unsetenv(std::string(name).c_str());
#endif
}

void set_current_thread_name(std::string_view name) {
  thread_name = name;
#ifdef _WIN32
  // Missing from older systems (and from mingw's headers): looked up once.
  using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto describe = reinterpret_cast<Describe>(reinterpret_cast<Symbol>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (describe != nullptr) describe(GetCurrentThread(), to_wide(thread_name).c_str());
#elif defined(__APPLE__)
  pthread_setname_np(thread_name.c_str());
#else
  // Linux keeps at most 15 bytes and rejects longer names outright.
  const std::string shortened = thread_name.substr(0, 15);
  pthread_setname_np(pthread_self(), shortened.c_str());
#endif
}

std::string current_thread_name() {
  return thread_name.empty() ? "<unnamed>" : thread_name;
}

unsigned logical_processors() {
#ifdef _WIN32
  // The process's affinity; a process whose threads span processor groups has none (0) and may
  // use every processor.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n > 0 ? static_cast<unsigned>(n) : 1;
#else
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
#endif
}

void set_binary_stdio() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
#endif
}

void ignore_sigpipe() {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

std::expected<std::size_t, std::string> read_stdin(char* buf, std::size_t n) {
#ifdef _WIN32
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return 0;
  if (is_console(h)) return read_console(h, buf, n);
  DWORD got = 0;
  const DWORD chunk =
      static_cast<DWORD>(std::min<std::size_t>(n, std::numeric_limits<DWORD>::max()));
  if (!ReadFile(h, buf, chunk, &got, nullptr)) {
    const DWORD code = GetLastError();
    // The writing end of a pipe went away: that is the end of input, not a failure.
    if (code == ERROR_BROKEN_PIPE) return 0;
    return std::unexpected(error_text(code));
  }
  return static_cast<std::size_t>(got);
#else
  const std::size_t chunk = std::min<std::size_t>(n, std::numeric_limits<ssize_t>::max());
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, buf, chunk);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(error_text(errno));
  }
#endif
}

std::expected<void, std::string> write_stdout(std::string_view bytes) {
#ifdef _WIN32
  return write_handle(STD_OUTPUT_HANDLE, bytes);
#else
  return write_fd(STDOUT_FILENO, bytes);
#endif
}

namespace {
// Standard error's one lock for the whole process. Never destroyed: a thread may still write a
// line while the process's static objects are being torn down.
std::mutex& stderr_mutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}
}  // namespace

void write_stderr(std::string_view bytes) {
  // A write to a pipe or console may take the text in several pieces; the lock keeps the pieces
  // of one text together, so texts of different threads never interleave.
  const std::lock_guard lock(stderr_mutex());
#ifdef _WIN32
  (void)write_handle(STD_ERROR_HANDLE, bytes);
#else
  (void)write_fd(STDERR_FILENO, bytes);
#endif
}

void abort_process() {
#ifdef _WIN32
  // __fastfail(FAST_FAIL_FATAL_APP_EXIT), which mingw's headers lack: the process ends with
  // STATUS_STACK_BUFFER_OVERRUN, and no exception handler or filter of its own runs.
  asm volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT));
  __builtin_unreachable();
#else
  std::abort();
#endif
}

#ifndef _WIN32
namespace {
// dlerror's text is the calling thread's last failure, cleared by reading it.
std::string dl_error_text() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}
}  // namespace
#endif

std::expected<Library, std::string> load_library(std::string_view name) {
  const std::string terminated(name);
#ifdef _WIN32
  HMODULE handle = LoadLibraryW(to_wide(terminated).c_str());
  if (handle == nullptr) return std::unexpected(terminated + ": " + error_text(GetLastError()));
  return Library{reinterpret_cast<void*>(handle)};
#else
  void* handle = dlopen(terminated.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(dl_error_text());
  return Library{handle};
#endif
}

std::expected<Symbol, std::string> find_symbol(Library library, std::string_view name) {
  const std::string terminated(name);
#ifdef _WIN32
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library.handle), terminated.c_str());
  if (symbol == nullptr) return std::unexpected(terminated + ": " + error_text(GetLastError()));
  return reinterpret_cast<Symbol>(symbol);
#else
  // Cleared first, so that the text read on failure is this call's.
  dlerror();
  void* symbol = dlsym(library.handle, terminated.c_str());
  if (symbol == nullptr) return std::unexpected(dl_error_text());
  return reinterpret_cast<Symbol>(symbol);
#endif
}

}  // namespace platform::os
