// tests/platform/os/system_text.hpp - the system's own message text of a Windows error code.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace platform::os {

/// FormatMessage's text for `code` without its line end: Windows and wine word them differently
/// ("The pipe is being closed." and "Pipe closed." for ERROR_NO_DATA).
inline std::string system_text(DWORD code) {
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r'))
    trimmed.pop_back();
  return trimmed;
}

}  // namespace platform::os
#endif
