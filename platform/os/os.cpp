// platform/os/os.cpp - the OS calls that are the same on every system: debug quoting, UTF-16
// environment values, thread names and the lock of standard error. The system's own calls are in
// os_posix.cpp and os_windows.cpp, one of which the build compiles.
#include "platform/os/os.hpp"

#include <mutex>

#include "platform/os/internal.hpp"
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

// Standard error's one lock for the whole process. Never destroyed: a thread may still write a
// line while the process's static objects are being torn down.
std::mutex& stderr_mutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

}  // namespace

bool detail::valid_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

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

bool env_is_set(std::string_view name) {
  return get_env(name).state != EnvValue::State::not_set;
}

void set_current_thread_name(std::string_view name) {
  thread_name = name;
  detail::name_os_thread(thread_name);
}

std::string current_thread_name() {
  return thread_name.empty() ? "<unnamed>" : thread_name;
}

void write_stderr(std::string_view bytes) {
  // A write to a pipe or console may take the text in several pieces; the lock keeps the pieces
  // of one text together, so texts of different threads never interleave.
  const std::lock_guard lock(stderr_mutex());
  detail::write_stderr_unlocked(bytes);
}

}  // namespace platform::os
