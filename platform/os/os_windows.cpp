// platform/os/os_windows.cpp - the OS calls on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/os/internal.hpp"
#include "platform/os/os.hpp"
#include "platform/text/utf8.hpp"

namespace platform::os {
namespace {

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

}  // namespace

EnvValue get_env(std::string_view name) {
  if (!detail::valid_name(name)) return {};
  // The process's own block, as UTF-16: the C runtime's copies are made at start-up and may
  // already have lost what does not convert.
  const std::wstring wide_name = to_wide(name);
  std::wstring raw(128, L'\0');
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wide_name.c_str(), raw.data(), static_cast<DWORD>(raw.size()));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return {};
    // Too small a buffer gives the size it needs, the terminating NUL included.
    if (n < raw.size()) {
      raw.resize(n);
      break;
    }
    raw.resize(n);
  }
  return env_value_from_utf16(std::u16string(raw.begin(), raw.end()));
}

void remove_env(std::string_view name) {
  if (!detail::valid_name(name)) return;
  const std::wstring wide_name = to_wide(name);
  SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  // An empty value is the C runtime's way of removing a variable.
  _wputenv_s(wide_name.c_str(), L"");
}

void detail::name_os_thread(const std::string& name) {
  // Missing from older systems (and from mingw's headers): looked up once.
  using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto describe = reinterpret_cast<Describe>(reinterpret_cast<Symbol>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (describe != nullptr) describe(GetCurrentThread(), to_wide(name).c_str());
}

unsigned logical_processors() {
  // The process's affinity; a process whose threads span processor groups has none (0) and may
  // use every processor.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

void set_binary_stdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

void ignore_sigpipe() {}

std::expected<std::size_t, std::string> read_stdin(char* buf, std::size_t n) {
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
}

std::expected<void, std::string> write_stdout(std::string_view bytes) {
  return write_handle(STD_OUTPUT_HANDLE, bytes);
}

void detail::write_stderr_unlocked(std::string_view bytes) {
  (void)write_handle(STD_ERROR_HANDLE, bytes);
}

void abort_process() {
  // __fastfail(FAST_FAIL_FATAL_APP_EXIT), which mingw's headers lack: the process ends with
  // STATUS_STACK_BUFFER_OVERRUN, and no exception handler or filter of its own runs.
  asm volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT));
  __builtin_unreachable();
}

std::expected<Library, std::string> load_library(std::string_view name) {
  const std::string terminated(name);
  HMODULE handle = LoadLibraryW(to_wide(terminated).c_str());
  if (handle == nullptr) return std::unexpected(terminated + ": " + error_text(GetLastError()));
  return Library{reinterpret_cast<void*>(handle)};
}

std::expected<Symbol, std::string> find_symbol(Library library, std::string_view name) {
  const std::string terminated(name);
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library.handle), terminated.c_str());
  if (symbol == nullptr) return std::unexpected(terminated + ": " + error_text(GetLastError()));
  return reinterpret_cast<Symbol>(symbol);
}

}  // namespace platform::os
